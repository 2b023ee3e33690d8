import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MediaActionMenu, mediaFailureText, type MediaActionItem } from './MediaActionMenu';

afterEach(cleanup);

function item(label: string, extra: Partial<MediaActionItem> = {}): MediaActionItem {
  return { key: label, label, onChoose: vi.fn(), ...extra };
}

function renderMenu(items: readonly MediaActionItem[], groups?: Parameters<typeof MediaActionMenu>[0]['groups']) {
  render(
    <>
      <MediaActionMenu label="Actions for Moment" items={items} {...(groups === undefined ? {} : { groups })} />
      <button type="button">Elsewhere</button>
    </>,
  );
  return screen.getByRole('button', { name: 'Actions for Moment' });
}

const focusedLabel = () => (document.activeElement as HTMLElement | null)?.textContent;

describe('the media action menu', () => {
  it('opens with ArrowDown on its button, focusing the first item; arrows wrap, Home and End jump, disabled items are passed over', () => {
    const button = renderMenu([item('Play excerpt'), item('Add to board', { disabled: true }), item('Rename')], [{ label: 'Danger', items: [item('Delete highlight')] }]);
    expect(button.getAttribute('title')).toBe('Actions for Moment');
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    const menu = screen.getByRole('menu', { name: 'Actions for Moment' });
    expect(screen.getByRole('group', { name: 'Danger' })).toBeTruthy();
    expect(focusedLabel()).toBe('Play excerpt');
    const steps: [string, string][] = [
      ['ArrowUp', 'Delete highlight'],
      ['ArrowDown', 'Play excerpt'],
      ['ArrowDown', 'Rename'],
      ['ArrowDown', 'Delete highlight'],
      ['Home', 'Play excerpt'],
      ['End', 'Delete highlight'],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(menu, { key });
      expect(`${key} → ${focusedLabel()}`).toBe(`${key} → ${expected}`);
    }
  });

  it('Escape closes the menu and gives the focus back to its button without reaching the view behind', () => {
    const behind = vi.fn();
    const button = renderMenu([item('Rename')]);
    document.addEventListener('keydown', behind);
    fireEvent.click(button);
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' });
    document.removeEventListener('keydown', behind);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(behind).not.toHaveBeenCalled();
  });

  it('choosing an item closes the menu and runs it; a press outside or focus moving away closes it untouched', () => {
    const rename = item('Rename');
    const button = renderMenu([rename]);
    fireEvent.click(button);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(rename.onChoose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);

    fireEvent.click(button);
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Elsewhere' }));
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(button);
    fireEvent.blur(screen.getByRole('menuitem', { name: 'Rename' }), { relatedTarget: screen.getByRole('button', { name: 'Elsewhere' }) });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(rename.onChoose).toHaveBeenCalledTimes(1);
  });

  it('shows a checkable item as one, and draws nothing without items', () => {
    const button = renderMenu([item('Loop', { checked: true, detail: '0:05' })]);
    fireEvent.click(button);
    const loop = screen.getByRole('menuitemcheckbox', { name: /Loop/ });
    expect(loop.getAttribute('aria-checked')).toBe('true');
    expect(loop.textContent).toContain('0:05');
    cleanup();
    render(<MediaActionMenu label="Nothing" items={[]} />);
    expect(screen.queryByRole('button', { name: 'Nothing' })).toBeNull();
  });
});

describe('failure texts of the media tools', () => {
  it.each([
    ['Error: The original is missing.', 'The original is missing.'],
    ['  error:Extraction canceled.  ', 'Extraction canceled.'],
    ['ERROR: x', 'x'],
    ['The Error: stays inside', 'The Error: stays inside'],
    ['No lead-in', 'No lead-in'],
  ])('%j is shown as %j', (text, shown) => {
    expect(mediaFailureText(text)).toBe(shown);
  });
});
