import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { CreationDock } from './CreationDock';
import { InPageMenu } from './InPageMenu';
import { createCameraStore } from '../../board/cameraStore';
import { ZoomControls } from './ZoomControls';
import { contextMenuEntries, type DockAction, type MenuAction, workspaceMenuEntries } from './menus';

afterEach(cleanup);

const CONTEXT_ENTRIES = contextMenuEntries({ desktop: false, busy: false, selectionCount: 2, stackable: false, groupable: false });

function renderMenu(workspace = false) {
  const calls: string[] = [];
  const entries = workspace
    ? workspaceMenuEntries({
        boardShown: true,
        overviewShown: false,
        desktop: true,
        benchmark: false,
        busy: false,
        canUndo: false,
        canRedo: false,
        inboxCount: 0,
        syncNeedsReview: false,
      })
    : CONTEXT_ENTRIES;
  render(
    <InPageMenu
      label={workspace ? 'Workspace options' : 'Board context menu'}
      entries={entries}
      placement={{ x: 40, y: 50 }}
      workspace={workspace}
      onAction={(action: MenuAction) => calls.push(action)}
      onClose={() => calls.push('close')}
    />,
  );
  return calls;
}

describe('InPageMenu', () => {
  it('is a menu of menu items with the focus on its first item', () => {
    renderMenu();
    const menu = screen.getByRole('menu', { name: 'Board context menu' });
    expect(menu.className).toBe('context-menu floating-surface');
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: /Add note here/ }));
    expect(screen.getByRole('menuitem', { name: 'Create pile' })).toHaveProperty('disabled', true);
  });

  it('moves among enabled items with the arrows, wrapping, and closes on Escape and Tab', async () => {
    const calls = renderMenu();
    const user = userEvent.setup();
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement?.textContent).toBe('Remove from board');
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement?.textContent).toContain('Add note here');
    await user.keyboard('{End}{ArrowUp}{ArrowUp}');
    // From the last item up past "Create pile" and "Reuse object", disabled for two.
    expect(document.activeElement?.textContent).toBe('Read selection');
    const escape = fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(escape).toBe(false);
    const tab = fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(tab).toBe(true);
    expect(calls).toEqual(['close', 'close']);
  });

  it('dismisses by Escape and Tab through its own way back when it has one, and closes after an item as before', async () => {
    const calls: string[] = [];
    render(
      <InPageMenu
        label="Board context menu"
        entries={CONTEXT_ENTRIES}
        placement={{ x: 0, y: 0 }}
        onAction={(action) => calls.push(action)}
        onClose={() => calls.push('close')}
        onDismiss={() => calls.push('dismiss')}
      />,
    );
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    await userEvent.setup().click(screen.getByRole('menuitem', { name: 'Remove from board' }));
    expect(calls).toEqual(['dismiss', 'dismiss', 'remove', 'close']);
  });

  it('acts then closes, but the workspace menu closes first', async () => {
    const user = userEvent.setup();
    const calls = renderMenu();
    await user.click(screen.getByRole('menuitem', { name: 'Remove from board' }));
    expect(calls).toEqual(['remove', 'close']);
    cleanup();
    const workspaceCalls = renderMenu(true);
    expect(screen.getByRole('menu').className).toBe('context-menu floating-surface workspace-menu');
    expect(document.activeElement?.textContent).toBe('Board appearance…');
    await user.click(screen.getByRole('menuitem', { name: 'Settings…' }));
    expect(workspaceCalls).toEqual(['close', 'settings']);
  });
});

describe('CreationDock', () => {
  it('tells keyboard activation from a click', async () => {
    const calls: [DockAction, boolean][] = [];
    render(
      <CreationDock
        state={{ desktop: false, busy: false, handTool: true, armed: undefined, voicePanelOpen: false, canUndo: true, canRedo: false }}
        onActivate={(action, fromKeyboard) => calls.push([action, fromKeyboard])}
      />,
    );
    expect(screen.getByRole('navigation', { name: 'Board tools' }).className).toBe('creation-dock floating-surface');
    expect(screen.getByRole('button', { name: 'Hand tool' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Redo' })).toHaveProperty('disabled', true);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Add color swatch' }));
    screen.getByRole('button', { name: 'Add section' }).focus();
    await user.keyboard('{Enter}');
    expect(calls).toEqual([
      ['swatch', false],
      ['section', true],
    ]);
  });
});

describe('ZoomControls', () => {
  it('shows the default zoom as a percentage and steps, fits on its buttons', async () => {
    const calls: string[] = [];
    render(
      <ZoomControls camera={createCameraStore({ x: 35, y: 55, zoom: 0.78 })} onZoom={(direction) => calls.push(direction)} onFit={() => calls.push('fit')} />,
    );
    expect(screen.getByRole('status').textContent).toBe('78%');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Zoom out' }));
    await user.click(screen.getByRole('button', { name: 'Zoom in' }));
    await user.click(screen.getByRole('button', { name: 'Fit' }));
    expect(calls).toEqual(['out', 'in', 'fit']);
    expect(screen.getByText('Fit board · F').getAttribute('role')).toBe('tooltip');
  });
});
