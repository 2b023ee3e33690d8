import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ControlsDemo } from './ControlsDemo';
import { installDialogSupport, installLayout, pressEscape } from './testSupport';

let removeLayout = () => {};

beforeAll(() => {
  installDialogSupport();
  removeLayout = installLayout((element) =>
    element.getAttribute('role') === 'combobox' ? { left: 20, top: 20, width: 180, height: 35 } : null,
  );
});
afterAll(() => removeLayout());
afterEach(cleanup);

describe('ControlsDemo', () => {
  it('draws every shared control, each usable on its own', async () => {
    const user = userEvent.setup();
    render(<ControlsDemo />, { reactStrictMode: true });
    const mark = document.querySelector('.workspace-identity > img') as HTMLImageElement;
    expect(mark.alt).toBe('');
    expect([mark.width, mark.height]).toEqual([34, 34]);
    expect(mark.getAttribute('src')).toMatch(/dovanel-mark.*\.svg/);
    expect(mark.nextElementSibling?.textContent).toBe('Dovanel');
    expect(screen.getByRole('switch', { name: 'Automatic link previews' })).toHaveProperty('checked', true);
    expect(screen.getByRole('combobox', { name: 'Capture destination' }).textContent).toBe('Inbox');
    expect(screen.getByRole('button', { name: 'Add note' }).className).toBe('board-action-button');
    expect(screen.getByRole('spinbutton', { name: 'Placement width' })).toHaveProperty('value', '320');

    const opener = screen.getByRole('button', { name: 'Open dialog' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Board settings' });
    await user.click(screen.getByRole('switch', { name: 'Snap to grid' }));
    expect(screen.getByRole('switch', { name: 'Snap to grid' })).toHaveProperty('checked', true);
    await user.click(screen.getByRole('combobox', { name: 'Inbox destination board' }));
    expect(screen.getByRole('listbox').parentElement).toBe(dialog);
    act(() => pressEscape());
    expect(screen.getByRole('dialog')).toBe(dialog);
    act(() => pressEscape());
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });
});
