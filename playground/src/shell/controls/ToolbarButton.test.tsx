import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KeyboardEvent } from 'react';
import { ToolbarButton } from './ToolbarButton';

afterEach(cleanup);

describe('ToolbarButton', () => {
  it('keeps its own name and is described by its hint', () => {
    render(
      <ToolbarButton hint="Note · N" aria-label="Add note" aria-pressed="true" className="is-armed" data-tool="note">
        <svg />
      </ToolbarButton>,
    );
    const button = screen.getByRole('button', { name: 'Add note' });
    expect(button.className).toBe('board-action-button is-armed');
    expect(button.getAttribute('aria-pressed')).toBe('true');
    expect(button.dataset.tool).toBe('note');
    expect(button.getAttribute('type')).toBe('button');
    const hint = screen.getByRole('tooltip');
    expect(hint.className).toBe('board-action-hint');
    expect(hint.textContent).toBe('Note · N');
    expect(button.getAttribute('aria-describedby')).toBe(hint.id);
  });

  it('a text button is named by its text alone, not by its hint', () => {
    render(<ToolbarButton hint="Open to read">Open</ToolbarButton>);
    expect(screen.getByRole('button', { name: 'Open' })).toBeTruthy();
  });

  it('Escape on the focused button puts the hint away until the focus comes back', async () => {
    const user = userEvent.setup();
    render(
      <>
        <ToolbarButton hint="Undo · Ctrl+Z">Undo</ToolbarButton>
        <button type="button">Next</button>
      </>,
    );
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Undo' }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('tooltip')).toBeNull();
    await user.tab();
    await user.tab({ shift: true });
    expect(screen.getByRole('tooltip').textContent).toBe('Undo · Ctrl+Z');
  });

  it('the pointer entering brings a dismissed hint back', async () => {
    const user = userEvent.setup();
    render(<ToolbarButton hint="Fit board · F">Fit</ToolbarButton>);
    await user.tab();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.pointerEnter(screen.getByRole('button'));
    expect(screen.getByRole('tooltip')).toBeTruthy();
  });

  it('an Escape that the button\'s own handler took leaves the hint alone', async () => {
    const user = userEvent.setup();
    const onKeyDown = vi.fn((event: KeyboardEvent) => event.preventDefault());
    render(
      <ToolbarButton hint="Size, position and arrangement" onKeyDown={onKeyDown}>
        Placement properties
      </ToolbarButton>,
    );
    await user.tab();
    await user.keyboard('{Escape}');
    expect(onKeyDown).toHaveBeenCalled();
    expect(screen.getByRole('tooltip')).toBeTruthy();
  });

  it('Escape elsewhere does not dismiss the hint of a button without focus or pointer', async () => {
    const user = userEvent.setup();
    render(
      <>
        <ToolbarButton hint="Redo · Shift+Ctrl+Z">Redo</ToolbarButton>
        <input aria-label="Title" />
      </>,
    );
    await user.click(screen.getByRole('textbox'));
    await user.keyboard('{Escape}');
    expect(screen.getByRole('tooltip')).toBeTruthy();
  });

  it('shows no hint while its popover is expanded', () => {
    const { rerender } = render(
      <ToolbarButton hint="Size, position and arrangement" aria-expanded={false}>
        Placement properties
      </ToolbarButton>,
    );
    expect(screen.getByRole('tooltip')).toBeTruthy();
    rerender(
      <ToolbarButton hint="Size, position and arrangement" aria-expanded>
        Placement properties
      </ToolbarButton>,
    );
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('passes clicks and disabled through as a plain button', async () => {
    const user = userEvent.setup();
    const onClick = vi.fn();
    render(
      <ToolbarButton hint="Undo · Ctrl+Z" onClick={onClick} disabled>
        Undo
      </ToolbarButton>,
    );
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(onClick).not.toHaveBeenCalled();
  });
});
