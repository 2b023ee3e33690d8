import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BoardAppearance } from '../model/document';
import { buildDocument } from '../model/testing';
import { BoardAppearancePanel } from './BoardAppearancePanel';

afterEach(cleanup);

const GRAPHITE_GRID: BoardAppearance = { version: 1, surface: 'graphite', texture: 'grid', intensity: 0.2 };

function renderPanel(appearance: unknown, overrides: { preview?: BoardAppearance } = {}) {
  const commitCommand = vi.fn();
  const onPreview = vi.fn();
  const close = vi.fn();
  const onNewBoardDefaults = vi.fn();
  render(
    <BoardAppearancePanel
      document={buildDocument({ appearance: appearance as BoardAppearance, snapToGrid: false })}
      lab={false}
      defaults={{ light: { version: 1, surface: 'sand', texture: 'solid', intensity: 0.1 } }}
      preview={overrides.preview}
      onPreview={onPreview}
      commitCommand={commitCommand}
      onNewBoardDefaults={onNewBoardDefaults}
      close={close}
    />,
  );
  return { commitCommand, onPreview, close, onNewBoardDefaults };
}

const radio = (name: string) => screen.getByRole<HTMLInputElement>('radio', { name });

describe('the board appearance popover', () => {
  it('shows the original surface unselected, with the default in place, for a board without a valid appearance', () => {
    renderPanel({ version: 2, surface: 'paper', texture: 'dots', intensity: 0.2 });
    expect(screen.getByText('Original surface')).toBeTruthy();
    expect(radio('Sand').checked).toBe(false);
    expect(screen.queryByRole('slider', { name: 'Texture intensity' })).toBeNull();
  });

  it('sends each choice as one command, and none for the appearance already stored', () => {
    const { commitCommand } = renderPanel(GRAPHITE_GRID);
    expect(screen.queryByText('Original surface')).toBeNull();
    expect(radio('Graphite').checked).toBe(true);
    fireEvent.click(radio('Chalk'));
    fireEvent.click(screen.getByRole('switch', { name: 'Snap to grid' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reset to default' }));
    expect(commitCommand.mock.calls.map(([command]) => command)).toEqual([
      { type: 'setBoardAppearance', appearance: { ...GRAPHITE_GRID, surface: 'chalk' } },
      { type: 'setBoardSnap', enabled: true },
      { type: 'setBoardAppearance', appearance: { version: 1, surface: 'sand', texture: 'solid', intensity: 0.1 } },
    ]);
  });

  it('shows a previewed appearance, and drops the preview when it closes on Escape', () => {
    const { onPreview, close } = renderPanel(GRAPHITE_GRID, { preview: { ...GRAPHITE_GRID, intensity: 0.3 } });
    expect(screen.getByText('30%')).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('dialog', { name: 'Board appearance' }), { key: 'Escape' });
    expect(onPreview).toHaveBeenLastCalledWith(undefined);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('leads to the defaults for new boards', () => {
    const { onNewBoardDefaults } = renderPanel(GRAPHITE_GRID);
    fireEvent.click(screen.getByRole('button', { name: 'New board defaults…' }));
    expect(onNewBoardDefaults).toHaveBeenCalledTimes(1);
  });
});
