import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { beginClosing, endClosing, isClosing } from '../../closingGate';
import { deferred } from '../../testing/bridgeDouble';
import { installWindowKeys } from '../../actions';
import { FINISH_BEFORE_CLOSING, requestClose } from '../closeProtocol';
import { OVERVIEW } from '../screens';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { windowCloseHost } from './windowClose';
import { WindowCommands, type WindowCommandsHost } from './windowCommands';

afterEach(() => endClosing());

function workspace() {
  return buildDocument({ objects: byId(buildMaterial('note', 'note', { body: 'first' })), placements: [buildPlacement('p-note', 'note')] });
}

function harness(overrides: Partial<WindowCommandsHost> = {}) {
  const saved: string[] = [];
  const controllers = createFrameControllers(
    quietFrameHost({
      save: async (document) => {
        saved.push(String(document.objects.note?.body));
      },
    }),
    workspace(),
    { past: [], future: [] },
  );
  const { workspace: controller, views } = controllers;
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => views.setMenuOpen(false), pendingSyncedSave: () => undefined });
  const host = {
    openSearch: vi.fn(),
    searchOpen: () => false,
    focusMenuButton: vi.fn(),
    closing: isClosing,
    syncedSavePending: () => false,
    exportProject: vi.fn(),
    ...overrides,
  };
  const commands = new WindowCommands(controller, views, host);
  return { ...controllers, notices, guards, commands, host, saved };
}

/** A key pressed with nothing focused, through the window's own key dispatch. */
function press(key: string, code: string, modifiers: KeyboardEventInit = {}): void {
  window.dispatchEvent(new KeyboardEvent('keydown', { key, code, ctrlKey: true, bubbles: true, ...modifiers }));
}

describe('window commands', () => {
  it('undoes by key on the overview and from the menu, steps through the screens, and holds its keys while the window closes', () => {
    const { commands, workspace: controller, views } = harness();
    const remove = installWindowKeys(window, commands.keyHost);
    try {
      controller.commitCommand({ type: 'renameBoard', title: 'Renamed' });
      views.goToScreen(OVERVIEW);
      press('z', 'KeyZ');
      expect(controller.document.boardTitle).toBe('Root');
      commands.runMenu('redo');
      expect(controller.document.boardTitle).toBe('Renamed');
      press('[', 'BracketLeft');
      expect(views.shown.kind).toBe('board');

      views.goToScreen(OVERVIEW);
      beginClosing();
      press('z', 'KeyZ');
      press('[', 'BracketLeft');
      expect(controller.document.boardTitle).toBe('Renamed');
      expect(views.shown).toEqual(OVERVIEW);
    } finally {
      remove();
    }
  });

  it('tells the key dispatch which screen shows and whether a dialog, view or the search covers it', () => {
    let searching = false;
    const { commands, views } = harness({ searchOpen: () => searching });
    expect(commands.keyHost.state()).toMatchObject({ screen: 'board', dialogOpen: false });
    views.goToScreen({ kind: 'library' });
    expect(commands.keyHost.state().screen).toBe('other');
    views.setDialog({ settings: 'workspace' });
    expect(commands.dialogOpen()).toBe(true);
    views.setDialog({ settings: undefined });
    views.setMaterialView({ kind: 'reader', id: 'note', writing: false });
    expect(commands.dialogOpen()).toBe(true);
    views.setMaterialView(undefined);
    searching = true;
    expect(commands.dialogOpen()).toBe(true);
  });

  it('closes the menu by key and gives its button the focus; the menu opens what it names', () => {
    const { commands, views, host } = harness();
    views.setMenuOpen(true);
    commands.keyHost.run({ type: 'closeMenu' });
    expect(views.snapshot().menuOpen).toBe(false);
    expect(host.focusMenuButton).toHaveBeenCalledOnce();

    commands.runMenu('settings');
    commands.runMenu('canvasLab');
    commands.runMenu('exportProject');
    commands.runMenu('openInbox');
    expect(views.dialogs).toMatchObject({ settings: 'workspace', canvasLab: true });
    expect(host.exportProject).toHaveBeenCalledOnce();
    expect(views.shown.kind).toBe('inbox');
  });
});

describe('closing the window', () => {
  function closeHarness() {
    const parts = harness();
    let syncing = false;
    const close = {
      isRecording: () => false,
      openVoicePanel: vi.fn(),
      openCloseDialog: vi.fn(),
      setFrozen: vi.fn(),
      closeWorkspace: vi.fn(async () => undefined),
      installPreparedUpdate: vi.fn(async () => undefined),
      cancelPreparedUpdate: vi.fn(async () => undefined),
      syncing: () => syncing,
    };
    const host = windowCloseHost(parts.workspace, parts.notices, parts.guards, close);
    return { ...parts, close, host, startSync: () => (syncing = true) };
  }

  it.each([
    ['a long task', (parts: ReturnType<typeof closeHarness>) => void parts.guards.runBusyTask('Export archive', () => deferred().promise)],
    ['a native call', (parts: ReturnType<typeof closeHarness>) => void parts.guards.trackNativeCall(() => deferred().promise)],
    ['a sync', (parts: ReturnType<typeof closeHarness>) => parts.startSync()],
    ['a drag', (parts: ReturnType<typeof closeHarness>) => (parts.workspace.dragBase.current = parts.workspace.document)],
  ])('refuses while %s runs, says why and writes nothing', async (_work, start) => {
    const parts = closeHarness();
    start(parts);
    await expect(requestClose(parts.host, false)).rejects.toThrow();
    expect(parts.notices.snapshot().fileMessage).toBe(FINISH_BEFORE_CLOSING);
    expect(parts.close.setFrozen).not.toHaveBeenCalled();
    expect(parts.saved).toEqual([]);
  });

  it('ends the text being written as one undo step and writes it before the window goes', async () => {
    const parts = closeHarness();
    parts.workspace.draftText('note', { body: 'second' });
    await requestClose(parts.host, false);
    expect(parts.workspace.history.past).toHaveLength(1);
    expect(parts.saved).toEqual(['second']);
    expect(parts.close.closeWorkspace).toHaveBeenCalledOnce();
  });

  it('gives the page back when the save fails', async () => {
    const parts = closeHarness();
    const failing = windowCloseHost(
      createFrameControllers(quietFrameHost({ save: () => Promise.reject('The disk is full.') }), workspace(), { past: [], future: [] }).workspace,
      parts.notices,
      parts.guards,
      parts.close,
    );
    await expect(requestClose(failing, false)).rejects.toBe('The disk is full.');
    expect(parts.close.setFrozen.mock.calls).toEqual([[true], [false]]);
    expect(parts.close.closeWorkspace).not.toHaveBeenCalled();
  });
});
