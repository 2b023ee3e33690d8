import type { Editor } from '@tiptap/core';
import { act, cleanup, createEvent, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import { buildColumn, buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../model/testing';
import { installDialogSupport, installLayout, pressEscape } from '../controls/testSupport';
import { readPageOptions } from '../runMode';
import { deferred, installBridgeDouble, settle, type BridgeDouble, type Deferred } from '../testing/bridgeDouble';
import { loadOnDemandModules } from '../testing/onDemandModules';

type AppModule = typeof import('./App');

let double: BridgeDouble;
let app: AppModule;

// A fresh module graph imports slowly on a loaded machine; the limit only
// bounds a hung import.
const IMPORT_LIMIT_MS = 120_000;
// Rendering the whole frame is slow under load; this bounds a hung test only.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(async () => {
  vi.resetModules();
  installDialogSupport();
  double = installBridgeDouble();
  double.handle('check_for_updates_on_launch', () => null);
  // The window polls the speech model and the transcription jobs all along.
  double.handle('transcription_model', () => ({ installed: false, name: 'Model', downloading: false, received: 0, bytes: 1 }));
  double.handle('transcription_jobs', () => []);
  app = await import('./App');
  await loadOnDemandModules();
}, IMPORT_LIMIT_MS);

afterEach(() => {
  cleanup();
  double.uninstall();
  window.localStorage.clear();
});

const fieldNotes = buildDocument({
  boardTitle: 'Field notes',
  objects: byId(buildMaterial('note', 'n1', { body: 'first thought' })),
  placements: [buildPlacement('p-n1', 'n1')],
});

interface SentSave {
  readonly revision: number;
  readonly document: WorkspaceDocument;
}

function sentSaves(): SentSave[] {
  return double.callsTo('save_workspace').map((call) => call.args as SentSave);
}

/** Answers saves with increasing revisions, or with the failure a test sets. */
function storeDouble() {
  let revision = 0;
  const state = { failure: undefined as string | undefined, held: undefined as Deferred<void> | undefined };
  double.handle('save_workspace', async () => {
    if (state.held) await state.held.promise;
    if (state.failure !== undefined) throw state.failure;
    revision += 1;
    return revision;
  });
  return state;
}

async function openApp(initial: WorkspaceDocument = fieldNotes) {
  await act(async () => {
    render(<app.App mode="desktop" options={readPageOptions('')} initial={initial} />);
  });
  await act(settle);
}

type NoteField = HTMLElement & { editor: Editor };

// Bounds a load of the board canvas's module that never ends; a first import takes seconds on a loaded machine.
const EDITOR_LOAD_LIMIT_MS = 60_000;

/**
 * The editor of a note card: the material's, swapped in for its drawn text as
 * a focus does, or else the one a new note opens with.
 */
async function noteText(materialId?: string): Promise<NoteField> {
  const scope = materialId === undefined ? document : document.querySelector(`[data-object="${materialId}"]`);
  if (scope === null) throw new Error('no such note on the board');
  if (scope.querySelector('.ProseMirror') === null && materialId !== undefined) {
    act(() => within(scope as HTMLElement).getByRole('textbox', { name: 'Note text' }).focus());
  }
  // The board's canvas, and with it the note's editor, loads with the first board shown.
  return waitFor(
    () => {
      const field = scope.querySelector<NoteField>('.ProseMirror');
      if (field === null) throw new Error('no note is being written');
      return field;
    },
    { timeout: EDITOR_LOAD_LIMIT_MS },
  );
}

/** jsdom lays out no text ranges; gives them the empty boxes a browser gives an unlaid-out range. */
function installRangeRects(): () => void {
  const prototype = Range.prototype as Partial<Pick<Range, 'getClientRects' | 'getBoundingClientRect'>>;
  const added = (['getClientRects', 'getBoundingClientRect'] as const).filter((name) => !(name in prototype));
  if (added.includes('getClientRects')) prototype.getClientRects = () => [] as unknown as DOMRectList;
  if (added.includes('getBoundingClientRect')) prototype.getBoundingClientRect = () => new DOMRect();
  return () => {
    for (const name of added) Reflect.deleteProperty(prototype, name);
  };
}

/** Types into a note's editor as one change. */
function typeInto(field: NoteField, text: string) {
  act(() => {
    field.editor.commands.setContent(text, { emitUpdate: true });
  });
}

async function chooseMenuItem(label: string) {
  fireEvent.click(screen.getByRole('button', { name: 'More board options' }));
  await act(async () => {
    fireEvent.click(screen.getByRole('menuitem', { name: label }));
  });
  await act(settle);
}

/** Saved versions live among the settings' backups. */
async function openSavedVersions() {
  await chooseMenuItem('Settings…');
  await act(async () => {
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Settings' })).getByRole('button', { name: /Saved versions…/ }));
  });
  await act(settle);
}

describe('saving', () => {
  it('saves once at start, a new workspace against revision 0, on the overview', async () => {
    storeDouble();
    await openApp(buildDocument({ boardTitle: '' }));
    expect(sentSaves()).toHaveLength(1);
    expect(sentSaves()[0]).toMatchObject({ revision: 0, document: { lastScreen: 'boards', localHistory: { past: [], future: [] } } });
    expect(screen.getByText('No boards yet')).toBeTruthy();
  });

  it('commits a new note as one undo step and saves it with its history', async () => {
    storeDouble();
    await openApp();
    await act(async () => fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' }));
    await act(settle);
    const last = sentSaves().at(-1);
    expect(last?.revision).toBe(sentSaves().length - 1);
    expect(Object.keys(last?.document.objects ?? {})).toHaveLength(2);
    expect(last?.document.localHistory?.past).toHaveLength(1);
    expect(screen.getByText('Saved locally')).toBeTruthy();
  });

  it('keeps "Saving…" when a save answers after the user typed again', async () => {
    const store = storeDouble();
    await openApp();
    store.held = deferred<void>();
    await act(async () => fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' }));
    const held = store.held;
    // The save of the typed text is held too, however long the machine takes
    // to get there, so only the answer of the first save is seen in between.
    const typedSave = deferred<void>();
    store.held = typedSave;
    fireEvent.focus(await noteText());
    typeInto(await noteText(), 'typed while saving');
    await act(async () => held.resolve());
    await act(settle);
    expect(screen.getByText('Saving…')).toBeTruthy();
    await act(async () => typedSave.resolve());
    // The limit only bounds a hang: on a loaded machine the last save's answer can take seconds to show.
    await waitFor(() => expect(screen.getByText('Saved locally')).toBeTruthy(), { timeout: 60_000 });
    expect(sentSaves().at(-1)?.document.objects).toSatisfy((objects: object) =>
      Object.values(objects).some((material) => material.body === 'typed while saving'),
    );
  });

  it('shows a failed save with "Retry save", keeps the edit and retries with the same revision', async () => {
    const store = storeDouble();
    await openApp();
    store.failure = 'Mivora needs write access to its workspace folder. Restore access, then retry saving.';
    // A camera save of a busy machine may land before this point; the first save sent from here on fails.
    const savesBefore = sentSaves().length;
    await act(async () => fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' }));
    await act(settle);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain(`Workspace could not be saved. ${store.failure}`);
    expect(screen.getByTitle('Save failed').textContent).toBe('Save failed');

    store.failure = undefined;
    const savesBeforeRetry = sentSaves().length;
    await act(async () => fireEvent.click(within(alert).getByRole('button', { name: 'Retry save' })));
    await act(settle);
    expect(screen.queryByRole('alert')).toBeNull();
    // Saves that fail leave the revision where it was, however many a busy machine lets through;
    // a later save (a camera save, say) may follow the retry, so the retry is the first one after the click.
    const failed = sentSaves()[savesBefore];
    const retried = sentSaves()[savesBeforeRetry];
    expect(retried?.revision).toBe(failed?.revision);
    expect(retried?.document.objects).toEqual(failed?.document.objects);
  });

  it('records one undo step for a whole text edit, and none when the text comes back as it was', async () => {
    storeDouble();
    await openApp();
    const text = await noteText('n1');
    fireEvent.focus(text);
    typeInto(text, 'first thought, revised');
    typeInto(text, 'first thought, revised twice');
    await act(async () => fireEvent.blur(text));
    await act(settle);
    expect(sentSaves().at(-1)?.document.localHistory?.past).toHaveLength(1);

    const again = await noteText('n1');
    fireEvent.focus(again);
    typeInto(again, 'scratch');
    typeInto(again, 'first thought, revised twice');
    await act(async () => fireEvent.blur(again));
    await act(settle);
    expect(sentSaves().at(-1)?.document.localHistory?.past).toHaveLength(1);
  });
});

describe('settings', () => {
  it('opens from the workspace menu and hands Saved versions over to its own dialog', async () => {
    storeDouble();
    double.handle('recovery_versions', () => []);
    await openApp();
    await chooseMenuItem('Settings…');
    const settings = screen.getByRole('dialog', { name: 'Settings' });
    fireEvent.click(within(settings).getByRole('button', { name: /Saved versions…/ }));
    await act(settle);
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(screen.getByText('There are no previous revisions yet.')).toBeTruthy();
  });
});

describe('workspace archive export', () => {
  it('sends the persisted workspace and says the archive was saved only when a file was written', async () => {
    storeDouble();
    const answers = [true, false];
    double.handle('export_archive', () => answers.shift());
    await openApp();
    for (const expected of ['Mivora archive saved.', '']) {
      await chooseMenuItem('Settings…');
      await act(async () =>
        fireEvent.click(within(screen.getByRole('dialog', { name: 'Settings' })).getByRole('button', { name: /Export workspace archive…/ })),
      );
      await act(settle);
      expect(screen.queryByText('Mivora archive saved.') === null ? '' : 'Mivora archive saved.').toBe(expected);
      const dismiss = screen.queryByRole('button', { name: 'Dismiss file message' });
      if (dismiss !== null) await act(async () => fireEvent.click(dismiss));
    }
    const sent = double.callsTo('export_archive')[0]?.args as { document: WorkspaceDocument; projectRoot?: string };
    expect(sent.document.objects.n1?.body).toBe('first thought');
    expect(sent.projectRoot).toBeUndefined();
  });
});

describe('saved versions', () => {
  it('says so when there are no earlier versions', async () => {
    storeDouble();
    double.handle('recovery_versions', () => []);
    await openApp();
    await openSavedVersions();
    expect(screen.getByText('There are no previous revisions yet.')).toBeTruthy();
  });

  it('restores a version as one undoable step', async () => {
    storeDouble();
    const version = buildDocument({ boardTitle: 'Earlier notes', localHistory: { past: [fieldNotes], future: [] } });
    double.handle('recovery_versions', () => [{ revision: 7, materials: 0, board_title: 'Earlier notes' }]);
    double.handle('recovery_document', () => version);
    await openApp();
    await openSavedVersions();
    fireEvent.click(screen.getByRole('button', { name: 'Restore…' }));
    expect(screen.getByText(/from revision 7\? Your current workspace stays available through Undo\./)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restore version' })));
    await act(settle);

    expect(screen.getByText('Restored revision 7. Undo brings back the workspace you just left.')).toBeTruthy();
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Board name' }).value).toBe('Earlier notes');
    const restored = sentSaves().at(-1)?.document;
    expect(restored?.boardTitle).toBe('Earlier notes');
    expect(restored?.libraryId).toBe(fieldNotes.libraryId);
    expect(restored?.localHistory?.past.at(-1)?.boardTitle).toBe('Field notes');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Undo' })));
    await act(settle);
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Board name' }).value).toBe('Field notes');
    expect(sentSaves().at(-1)?.document.boardTitle).toBe('Field notes');
  });

  it('leaves the workspace as it was when a restore fails', async () => {
    storeDouble();
    double.handle('recovery_versions', () => [{ revision: 3, materials: 1, board_title: 'Old' }]);
    double.handle('recovery_document', () => {
      throw 'this saved revision is no longer available';
    });
    await openApp();
    await openSavedVersions();
    fireEvent.click(screen.getByRole('button', { name: 'Restore…' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Restore version' })));
    await act(settle);
    expect(screen.getAllByText('Restore version this saved revision is no longer available').length).toBeGreaterThan(0);
    expect(screen.getByRole('dialog', { name: 'Saved versions' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Undo' })).toHaveProperty('disabled', true);
  });
});

describe('closing', () => {
  it('saves the open text edit first and then closes the window', async () => {
    storeDouble();
    double.handle('close_workspace', () => null);
    await openApp();
    const text = await noteText('n1');
    fireEvent.focus(text);
    typeInto(text, 'last words');
    await act(async () => double.emit('workspace-close-requested', null));
    await act(settle);
    const commands = double.calls.map((call) => call.command).filter((command) => command.endsWith('_workspace'));
    expect(commands.slice(-2)).toEqual(['save_workspace', 'close_workspace']);
    expect(sentSaves().at(-1)?.document.objects.n1?.body).toBe('last words');
  });

  it('refuses while a long task runs, and closes on the next request once it ended', async () => {
    storeDouble();
    double.handle('close_workspace', () => null);
    const versions = deferred<unknown[]>();
    double.handle('recovery_versions', () => versions.promise);
    await openApp();
    await openSavedVersions();
    await act(async () => double.emit('workspace-close-requested', null));
    await act(settle);
    expect(double.callsTo('close_workspace')).toHaveLength(0);
    await act(async () => versions.resolve([]));
    await act(settle);
    expect(screen.getByText('Finish the current work before closing Mivora.')).toBeTruthy();

    await act(async () => double.emit('workspace-close-requested', null));
    await act(settle);
    expect(double.callsTo('close_workspace')).toHaveLength(1);
  });
});

describe('update download', () => {
  it('shows the download with a Cancel that asks native code to stop it, until the download ends', async () => {
    storeDouble();
    double.handle('cancel_update_download', () => null);
    double.handle('quick_capture_pending', () => []);
    double.handle('recover_voices', () => ({ takes: [], empty: [] }));
    await openApp();
    await act(async () => double.emit('workspace-update-download', true));
    expect(screen.getByText('Downloading and verifying the Dovanel update…')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(settle);
    expect(double.callsTo('cancel_update_download')).toHaveLength(1);

    await act(async () => double.emit('workspace-update-download', false));
    expect(screen.queryByText('Downloading and verifying the Dovanel update…')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });
});

describe('outside the window shell', () => {
  const study = { ...fieldNotes, boardTrail: ['root'] };

  it('keeps the study in the browser without a status line while writing works', async () => {
    await act(async () => {
      render(<app.App mode="browser-only" options={readPageOptions('')} initial={study} />);
    });
    expect(JSON.parse(window.localStorage.getItem('mivora-board-study-v2') ?? '{}').boardTitle).toBe('Field notes');
    expect(document.querySelector('.quiet-save')).toBeNull();
    expect(sentSaves()).toHaveLength(0);
  });

  it('says "Save failed" when the browser refuses the write', async () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    try {
      await act(async () => {
        render(<app.App mode="browser-only" options={readPageOptions('')} initial={study} />);
      });
      expect(screen.getByTitle('Save failed · export a copy').textContent).toBe('Save failed');
    } finally {
      setItem.mockRestore();
    }
  });
});

describe('board tools', () => {
  function materialsOfKind(kind: string) {
    return Object.values(sentSaves().at(-1)?.document.objects ?? {}).filter((material) => material.kind === kind);
  }

  it('adds from the context menu at the pointer and closes the menu after acting', async () => {
    storeDouble();
    await openApp();
    const engine = document.querySelector('[data-engine]');
    if (engine === null) throw new Error('no canvas engine');
    await act(async () => fireEvent.contextMenu(engine, { clientX: 300, clientY: 200 }));
    const menu = screen.getByRole('menu', { name: 'Board context menu' });
    await act(async () => fireEvent.click(within(menu).getByRole('menuitem', { name: 'Add checklist' })));
    await act(settle);
    expect(screen.queryByRole('menu', { name: 'Board context menu' })).toBeNull();
    expect(materialsOfKind('checklist')).toHaveLength(1);
    expect(sentSaves().at(-1)?.document.localHistory?.past).toHaveLength(1);
  });

  it('places a swatch at once from the keyboard, and only arms the tool from a pointer click', async () => {
    storeDouble();
    await openApp();
    const dock = screen.getByRole('navigation', { name: 'Board tools' });
    const swatch = within(dock).getByRole('button', { name: 'Add color swatch' });
    await act(async () => fireEvent.click(swatch, { detail: 1 }));
    await act(settle);
    expect(swatch.getAttribute('aria-pressed')).toBe('true');
    expect(materialsOfKind('swatch')).toHaveLength(0);
    await act(async () => fireEvent.click(swatch, { detail: 0 }));
    await act(settle);
    expect(materialsOfKind('swatch')).toHaveLength(1);
  });

  it('offers the desktop entries in the dock', async () => {
    storeDouble();
    await openApp();
    const dock = screen.getByRole('navigation', { name: 'Board tools' });
    expect(within(dock).getByRole('button', { name: 'Record a voice note' })).toBeTruthy();
    expect(within(dock).getByRole('button', { name: 'Add image' })).toBeTruthy();
    expect(within(dock).getByRole('button', { name: 'Quick Capture' })).toBeTruthy();
  });

  it('shows the selection inspector for a selected card and removes it from there', async () => {
    storeDouble();
    await openApp();
    await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
    const inspector = screen.getByRole('region', { name: 'Selection inspector' });
    await act(async () => fireEvent.click(within(inspector).getByRole('button', { name: 'Remove' })));
    await act(settle);
    expect(sentSaves().at(-1)?.document.placements).toHaveLength(0);
    expect(screen.getByText('Removed placements · content retained in browser export')).toBeTruthy();
  });

  it('colours the selected card from the tone picker of the selection inspector', async () => {
    storeDouble();
    await openApp();
    await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
    const inspector = screen.getByRole('region', { name: 'Selection inspector' });
    await act(async () => fireEvent.click(within(inspector).getByRole('button', { name: 'Card color' })));
    await act(async () => fireEvent.click(within(inspector).getByRole('button', { name: 'Moss' })));
    await act(settle);
    expect(sentSaves().at(-1)?.document.objects.n1?.tone).toBe('sage');
  });
});

describe('board creation', () => {
  async function submitNewBoard(name: string) {
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New board' })));
    const field = screen.getByRole('textbox', { name: 'New board name' });
    fireEvent.change(field, { target: { value: name } });
    await act(async () => fireEvent.submit(field.closest('form')!));
    await act(settle);
  }

  it('stores the new board before opening it, as one undo step', async () => {
    storeDouble();
    await openApp(buildDocument({ boardTitle: '' }));
    await submitNewBoard('Tide study');
    const stored = sentSaves().at(-1)?.document;
    expect(stored).toMatchObject({ boardTitle: 'Tide study', lastScreen: 'board', boardTrail: ['root'] });
    expect(stored?.localHistory?.past).toHaveLength(1);
    expect(screen.queryByRole('dialog', { name: 'New board' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Board name' })).toHaveProperty('value', 'Tide study');
  });

  it('adds a note with N on a new board opened again from the overview', async () => {
    storeDouble();
    await openApp(buildDocument({ boardTitle: '' }));
    await submitNewBoard('Tide study');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Boards' })));
    await act(settle);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Tide study/ })));
    await act(settle);
    await act(async () => fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' }));
    await act(settle);
    expect(await noteText()).toBeTruthy();
    const stored = sentSaves().at(-1)?.document;
    expect(Object.keys(stored?.objects ?? {})).toHaveLength(1);
    expect(stored).toMatchObject({ boardTitle: 'Tide study', placements: [expect.objectContaining({ objectId: Object.keys(stored?.objects ?? {})[0] })] });
  });

  it('makes a board from a template chosen from the new-board dialog, stores it and opens it', async () => {
    storeDouble();
    await openApp(fieldNotes);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Boards' })));
    await act(settle);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'New board' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Use template' })));
    const templates = screen.getByRole('dialog', { name: 'Templates' });
    expect(document.activeElement).toBe(within(templates).getByRole('searchbox', { name: 'Search templates' }));
    fireEvent.change(within(templates).getByRole('searchbox', { name: 'Search templates' }), { target: { value: 'mind' } });
    fireEvent.click(within(templates).getByRole('checkbox', { name: 'Include fictional examples' }));
    await act(async () => fireEvent.click(within(templates).getByRole('button', { name: 'Use template' })));
    await act(settle);
    const stored = sentSaves().at(-1)?.document;
    expect(stored).toMatchObject({ boardTitle: 'Mind Map', lastScreen: 'board', templateOrigin: { id: 'mind-map', version: 1 } });
    expect(stored?.placements).toHaveLength(9);
    expect(Object.values(stored?.objects ?? {}).some((material) => material.body === 'Word of mouth')).toBe(true);
    expect(screen.queryByRole('dialog', { name: 'Templates' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Board name' })).toHaveProperty('value', 'Mind Map');
  });

  it('keeps the dialog open with its error and the workspace unchanged when the save fails', async () => {
    const store = storeDouble();
    await openApp(buildDocument({ boardTitle: '' }));
    store.failure = 'disk full';
    await submitNewBoard('Tide study');
    expect(screen.getByRole('alert').textContent).toBe('Could not save the new board. Try again.');
    expect(screen.getByText('No boards yet')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Create' })).toHaveProperty('disabled', false);
    // Closing the dialog drops its error: the templates opened next start clean.
    await act(async () => pressEscape(screen.getByRole('textbox', { name: 'New board name' })));
    await act(settle);
    expect(screen.queryByRole('dialog', { name: 'New board' })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Templates' })));
    expect(within(screen.getByRole('dialog', { name: 'Templates' })).queryByRole('alert')).toBeNull();
  });

  it('puts a nested board made while a column is selected into that column', async () => {
    storeDouble();
    await openApp(
      buildDocument({
        version: 2,
        boardTitle: 'Field notes',
        sections: [buildColumn('claims', [], { title: 'Claims', w: 280, h: 132 })],
      }),
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Move column Claims' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Board options' })));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'New nested board' })));
    const dialog = screen.getByRole('dialog', { name: 'New nested board' });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Board name' }), { target: { value: 'Evidence' } });
    await act(async () => fireEvent.submit(dialog.querySelector('form')!));
    await act(settle);
    const stored = sentSaves().at(-1)?.document;
    const card = Object.values(stored?.objects ?? {}).find((material) => material.kind === 'board');
    const column = [stored?.sections ?? [], ...Object.values(stored?.boards ?? {}).map((board) => board.sections ?? [])]
      .flat()
      .find((section) => section.id === 'claims');
    expect(card?.title).toBe('Evidence');
    expect(column?.children).toEqual([`p-${card?.id}`]);
  });

  it('cannot be sent twice or closed while the creation runs', async () => {
    const store = storeDouble();
    await openApp(buildDocument({ boardTitle: '' }));
    store.held = deferred<void>();
    await submitNewBoard('Tide study');
    const dialog = screen.getByRole('dialog', { name: 'New board' });
    expect(within(dialog).getByRole('button', { name: 'Creating…' })).toHaveProperty('disabled', true);
    await act(async () => fireEvent.keyDown(dialog, { key: 'Escape' }));
    expect(screen.getByRole('dialog', { name: 'New board' })).toBeTruthy();
    await act(async () => store.held?.resolve());
    await act(settle);
    expect(screen.queryByRole('dialog', { name: 'New board' })).toBeNull();
    expect(sentSaves().find((save) => save.document.boardTitle === 'Tide study')?.document.lastScreen).toBe('board');
  });
});

describe('paste and drop', () => {
  function clipboard(formats: Record<string, string>, files: File[] = []) {
    return { files, getData: (format: string) => formats[format] ?? '' };
  }

  function addedMaterials() {
    return Object.values(sentSaves().at(-1)?.document.objects ?? {}).filter((material) => material.id !== 'n1');
  }

  it('turns pasted text into a note and a pasted link into a bookmark, each on the board', async () => {
    storeDouble();
    await openApp();
    await act(async () => fireEvent.paste(document.body, { clipboardData: clipboard({ 'text/plain': '  tide tables\nfor June  ' }) }));
    await act(async () => fireEvent.paste(document.body, { clipboardData: clipboard({ 'text/uri-list': 'https://tides.example/june' }) }));
    await act(settle);
    expect(addedMaterials().map((material) => [material.kind, material.role, material.title])).toEqual([
      ['note', 'Note', 'tide tables'],
      ['source', 'Bookmark', 'tides.example'],
    ]);
    expect(sentSaves().at(-1)?.document.placements).toHaveLength(3);
  });

  it('keeps a paste into a text field to the field', async () => {
    storeDouble();
    await openApp();
    const field = await noteText('n1');
    // The caret in the text, as a user's paste has it: the editor then measures
    // the caret to scroll the pasted text into view.
    act(() => {
      field.editor.commands.focus('end');
    });
    const removeRangeRects = installRangeRects();
    try {
      await act(async () => fireEvent.paste(field, { clipboardData: clipboard({ 'text/plain': 'typed here' }) }));
      await act(settle);
    } finally {
      removeRangeRects();
    }
    expect(addedMaterials()).toHaveLength(0);
    expect(field.textContent).toContain('typed here');
  });

  it('stores a pasted image as an original and places it, announcing the result', async () => {
    storeDouble();
    double.handle('put_original', () => ({ hash: 'b'.repeat(64), mime: 'image/png' }));
    await openApp();
    const image = new File([new Uint8Array([137, 80, 78, 71])], 'shore.png', { type: 'image/png' });
    await act(async () => fireEvent.paste(document.body, { clipboardData: clipboard({}, [image]) }));
    await act(settle);
    expect(addedMaterials()).toMatchObject([{ kind: 'image', title: 'shore', role: 'IMAGE', filename: 'shore.png', mediaHash: 'b'.repeat(64), mediaType: 'image/png' }]);
    expect(screen.getByText('Original added to the board')).toBeTruthy();
  });

  it('refuses an image whose stored type is no image, saying so after the task label', async () => {
    storeDouble();
    double.handle('put_original', () => ({ hash: 'c'.repeat(64), mime: 'application/zip' }));
    await openApp();
    const image = new File([new Uint8Array([1])], 'fake.png', { type: 'image/png' });
    await act(async () => fireEvent.paste(document.body, { clipboardData: clipboard({}, [image]) }));
    await act(settle);
    expect(addedMaterials()).toHaveLength(0);
    expect(screen.getByText('Import source file Error: Choose a supported image.')).toBeTruthy();
  });

  it('imports dropped files one by one and names those that failed', async () => {
    storeDouble();
    let stored = 0;
    double.handle('put_original', () => {
      stored += 1;
      if (stored === 2) throw 'the original file could not be stored';
      return { hash: String(stored).repeat(64), mime: 'application/pdf' };
    });
    await openApp();
    const files = ['a.pdf', 'b.pdf', 'c.pdf'].map((name) => new File([new Uint8Array([37])], name, { type: 'application/pdf' }));
    const engine = document.querySelector('[data-engine]')!;
    // The test page has no drag events of its own; the drop carries its position as a browser's would.
    const drop = createEvent.drop(engine, { dataTransfer: { files, getData: () => '' } });
    Object.defineProperties(drop, { clientX: { value: 100 }, clientY: { value: 100 } });
    await act(async () => fireEvent(engine, drop));
    await act(settle);
    const placed = sentSaves().at(-1)?.document.placements.filter((placement) => placement.id !== 'p-n1') ?? [];
    expect(placed).toHaveLength(2);
    expect(placed[1]!.x - placed[0]!.x).toBeCloseTo(56);
    expect(placed[1]!.y - placed[0]!.y).toBeCloseTo(72);
    expect(screen.getByText('Could not import b.pdf.')).toBeTruthy();
  });
});

describe('workspace JSON export', () => {
  it('asks native code to save the indented workspace under the desktop name, announcing only a written file', async () => {
    const store = storeDouble();
    const answers = [false, true];
    double.handle('export_workspace_json', () => answers.shift());
    store.failure = 'disk full';
    await openApp();
    const exportCopy = screen.getByRole('button', { name: 'Export a copy' });
    await act(async () => fireEvent.click(exportCopy));
    await act(settle);
    expect(screen.queryByText('Exported workspace JSON')).toBeNull();
    await act(async () => fireEvent.click(exportCopy));
    await act(settle);
    expect(screen.getByText('Exported workspace JSON')).toBeTruthy();
    const sent = double.callsTo('export_workspace_json')[0]?.args as { filename: string; text: string };
    expect(sent.filename).toBe('mivora-workspace.json');
    expect(sent.text).toBe(JSON.stringify(JSON.parse(sent.text), null, 2));
    expect(JSON.parse(sent.text).boardTitle).toBe('Field notes');
  });

  it('shows a failed export after its task label', async () => {
    const store = storeDouble();
    double.handle('export_workspace_json', () => {
      throw 'This text is too large to export.';
    });
    store.failure = 'disk full';
    await openApp();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Export a copy' })));
    await act(settle);
    expect(screen.getByText('Export workspace This text is too large to export.')).toBeTruthy();
  });
});

describe('materials', () => {
  async function selectAll() {
    await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
  }

  it('opens the selected note in the reader, where typing edits it as one undo step', async () => {
    storeDouble();
    await openApp();
    await selectAll();
    await act(async () =>
      fireEvent.click(within(screen.getByRole('region', { name: 'Selection inspector' })).getByRole('button', { name: 'Open' })),
    );
    const reader = screen.getByRole('dialog', { name: 'Note' });
    const text = within(reader).getByRole('textbox', { name: 'Note text' });
    fireEvent.focus(text);
    act(() => {
      (text as HTMLElement & { editor: Editor }).editor.commands.setContent('read and revised', { emitUpdate: true });
    });
    await act(async () => fireEvent.blur(text));
    await act(settle);
    expect(sentSaves().at(-1)?.document.objects.n1?.body).toBe('read and revised');
    expect(sentSaves().at(-1)?.document.localHistory?.past).toHaveLength(1);
  });

  it('makes an independent copy beside the card from the material options, and opens it', async () => {
    storeDouble();
    await openApp();
    await selectAll();
    await act(async () =>
      fireEvent.click(within(screen.getByRole('region', { name: 'Selection inspector' })).getByRole('button', { name: 'Open' })),
    );
    await act(async () => fireEvent.click(within(screen.getByRole('dialog', { name: 'Note' })).getByRole('button', { name: 'More actions' })));
    const options = screen.getByRole('dialog', { name: 'Material options' });
    expect(within(options).queryByRole('button', { name: 'Add to board' })).toBeNull();
    await act(async () => fireEvent.click(within(options).getByRole('button', { name: 'Make independent copy' })));
    await act(settle);
    const stored = sentSaves().at(-1)?.document;
    const copy = Object.values(stored?.objects ?? {}).find((material) => material.id !== 'n1');
    expect(copy?.body).toBe('first thought');
    const original = stored?.placements.find((placement) => placement.objectId === 'n1');
    const copied = stored?.placements.find((placement) => placement.objectId === copy?.id);
    expect([copied!.x - original!.x, copied!.y - original!.y]).toEqual([34, 34]);
    expect(screen.getByText('Independent copy created')).toBeTruthy();
  });

  it('moves a material to the Trash after confirming, and restores it from the Trash list', async () => {
    storeDouble();
    await openApp();
    await selectAll();
    const engine = document.querySelector('[data-engine]')!;
    await act(async () => fireEvent.contextMenu(engine, { clientX: 300, clientY: 200 }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Move object to Trash…' })));
    const confirmation = screen.getByRole('dialog', { name: 'Move to Trash?' });
    expect(confirmation.textContent).toContain(' will be hidden from the library and 1 placement. ');
    await act(async () => fireEvent.click(within(confirmation).getByRole('button', { name: 'Move to Trash' })));
    await act(settle);
    expect(Object.keys(sentSaves().at(-1)?.document.trash ?? {})).toEqual(['n1']);
    expect(screen.getByText('Object moved to Trash')).toBeTruthy();

    await chooseMenuItem('Settings…');
    await act(async () => fireEvent.click(within(screen.getByRole('dialog', { name: 'Settings' })).getByRole('button', { name: /Trash/ })));
    const trash = screen.getByRole('dialog', { name: 'Trash' });
    await act(async () => fireEvent.click(within(trash).getByRole('button', { name: /^Restore/ })));
    await act(settle);
    expect(sentSaves().at(-1)?.document.trash ?? {}).toEqual({});
    expect(within(trash).getByText('Trash is empty.')).toBeTruthy();
  });
});

describe('organize cards', () => {
  it('selects from the outline and locates a card, closing the dialog', async () => {
    storeDouble();
    await act(async () => {
      render(<app.App mode="desktop" options={readPageOptions('?organize-cards')} initial={fieldNotes} />);
    });
    await act(settle);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Board options' })));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Organize cards…' })));
    const dialog = screen.getByRole('dialog', { name: 'Organize cards' });
    expect(document.activeElement).toBe(within(dialog).getByRole('textbox', { name: 'Filter board contents' }));
    await act(async () => fireEvent.click(within(dialog).getByRole('checkbox', { name: 'Select n1' })));
    expect((within(dialog).getByRole('checkbox', { name: 'Select n1' }) as HTMLInputElement).checked).toBe(true);
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Locate n1 on canvas' })));
    await act(settle);
    expect(screen.queryByRole('dialog', { name: 'Organize cards' })).toBeNull();
    expect(screen.getByRole('region', { name: 'Selection inspector' })).toBeTruthy();
  });
});

describe('material views', () => {
  const tideSource = buildMaterial('source', 's1', { title: 'Tide source', activeRevisionId: 'r1' });
  const voiceNote = buildMaterial('audio', 'v1', {
    title: 'Harbour talk',
    role: 'Voice note',
    mediaHash: 'a'.repeat(64),
    mediaType: 'audio/wav',
    activeRevisionId: 'r2',
  });
  const linked = buildDocument({
    boardTitle: 'Field notes',
    objects: byId(buildMaterial('note', 'n1', { body: 'first thought' }), tideSource),
    placements: [buildPlacement('p-n1', 'n1')],
    sourceRevisions: byId(buildRevision('r1', 's1', { text: 'Tide tables were kept daily.' })),
    relationships: { rel: { id: 'rel', from: 'n1', to: 's1', type: 'supports' } },
  });

  async function openOnlyCard() {
    await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
    await act(async () =>
      fireEvent.click(within(screen.getByRole('region', { name: 'Selection inspector' })).getByRole('button', { name: 'Open' })),
    );
    await act(settle);
  }

  it('follows a linked source from the note reader and returns with "Back to material"', async () => {
    storeDouble();
    await openApp(linked);
    await openOnlyCard();
    const linkedList = within(screen.getByRole('dialog', { name: 'Note' })).getByRole('region', { name: 'Linked materials' });
    await act(async () => fireEvent.click(within(linkedList).getByRole('button', { name: 'Tide source' })));
    const source = screen.getByRole('dialog', { name: 'Source reader' });
    expect(source.classList.contains('source-dialog')).toBe(true);
    expect(within(source).getByRole('heading', { name: 'Tide source' })).toBeTruthy();
    expect(within(source).getByText('Tide tables were kept daily.')).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Note' })).toBeNull();
    await act(async () => fireEvent.click(within(source).getByRole('button', { name: 'Back to material' })));
    await act(settle);
    const note = screen.getByRole('dialog', { name: 'Note' });
    expect(within(note).queryByRole('button', { name: 'Back to material' })).toBeNull();
  });

  it('adds a relationship from the material options and says so', async () => {
    storeDouble();
    await openApp(buildDocument({ ...linked, relationships: {} }));
    await openOnlyCard();
    await act(async () => fireEvent.click(within(screen.getByRole('dialog', { name: 'Note' })).getByRole('button', { name: 'More actions' })));
    await act(async () =>
      fireEvent.click(within(screen.getByRole('dialog', { name: 'Material options' })).getByRole('button', { name: 'Add relationship…' })),
    );
    const form = screen.getByRole('dialog', { name: 'Add relationship' });
    const save = within(form).getByRole('button', { name: 'Save relationship' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    const user = userEvent.setup();
    const removeLayout = installLayout((element) => (element.getAttribute('role') === 'combobox' ? { left: 40, top: 100, width: 200, height: 35 } : null));
    onTestFinished(removeLayout);
    await user.click(within(form).getByRole('combobox', { name: 'Relationship target' }));
    await user.click(within(screen.getByRole('listbox', { name: 'Relationship target' })).getByRole('option', { name: 'Tide source' }));
    fireEvent.change(within(form).getByRole('textbox', { name: 'Relationship note' }), { target: { value: '  same harbour  ' } });
    await act(async () => fireEvent.click(save));
    await act(settle);
    expect(Object.values(sentSaves().at(-1)?.document.relationships ?? {})).toEqual([
      expect.objectContaining({ from: 'n1', to: 's1', type: 'related_to', note: 'same harbour' }),
    ]);
    expect(screen.queryByRole('dialog', { name: 'Add relationship' })).toBeNull();
    expect(screen.getByText('Relationship saved')).toBeTruthy();
  });

  it('exports the note from the writing room after saving it, and says so only for a written file', async () => {
    storeDouble();
    const answers = [true, false];
    double.handle('export_document_markdown', () => answers.shift());
    await openApp(linked);
    await openOnlyCard();
    await act(async () => fireEvent.click(within(screen.getByRole('dialog', { name: 'Note' })).getByRole('button', { name: 'Open in editor' })));
    const room = screen.getByRole('dialog', { name: 'Writing editor' });
    const savesBefore = sentSaves().length;
    await act(async () => fireEvent.click(within(room).getByRole('button', { name: 'Export Markdown' })));
    await act(settle);
    expect(sentSaves().length).toBeGreaterThan(savesBefore);
    expect(double.callsTo('export_document_markdown')[0]?.args).toEqual({ filename: 'n1.md', text: '# n1\n\nfirst thought\n' });
    expect(within(room).getByRole('status').textContent).toBe('Markdown exported.');
    await act(async () => fireEvent.click(within(room).getByRole('button', { name: 'Export Markdown' })));
    await act(settle);
    expect(within(room).getByRole('status').textContent).toBe('');
  });

  it('opens a voice note in its reader and exports the transcript in the chosen format, showing a failure', async () => {
    storeDouble();
    double.handle('read_original', () => {
      throw 'the original file is missing';
    });
    const answers: (() => unknown)[] = [() => true, () => {
      throw 'Error: Choose a destination folder';
    }];
    double.handle('export_transcript_text', () => answers.shift()?.());
    const transcript = {
      id: 't1',
      model: 'tiny',
      createdAt: '2026-12-01T10:00:00.000Z',
      durationMs: 2_000,
      raw: [{ id: 'g1', startMs: 0, endMs: 2_000, text: 'Low tide at noon' }],
    };
    await openApp(
      buildDocument({
        boardTitle: 'Field notes',
        objects: byId(voiceNote),
        placements: [buildPlacement('p-v1', 'v1')],
        sourceRevisions: byId(buildRevision('r2', 'v1', { kind: 'audio', text: undefined, mediaHash: 'a'.repeat(64), mediaType: 'audio/wav', transcripts: [transcript] })),
      }),
    );
    await openOnlyCard();
    const reader = screen.getByRole('dialog', { name: 'Harbour talk' });
    expect(reader.classList.contains('voice-note-dialog')).toBe(true);
    expect(within(reader).getByText('Low tide at noon')).toBeTruthy();
    const exportAs = async (format: string) => {
      fireEvent.click(within(reader).getByRole('button', { name: 'Export transcript' }));
      await act(async () => fireEvent.click(within(reader).getByRole('menuitem', { name: format })));
    };
    await exportAs('SubRip subtitles');
    await act(settle);
    expect(double.callsTo('export_transcript_text')[0]?.args).toEqual({
      filename: 'Harbour talk.srt',
      text: '1\n00:00:00,000 --> 00:00:02,000\nLow tide at noon\n',
    });
    expect(within(within(reader).getByRole('region', { name: 'Transcript' })).queryByRole('alert')).toBeNull();
    await exportAs('Plain text');
    await act(settle);
    expect(within(within(reader).getByRole('region', { name: 'Transcript' })).getByRole('alert').textContent).toBe('Choose a destination folder');
  });
});

describe('frame keys', () => {
  it('undoes on the overview and steps back through the screens with Ctrl+[', async () => {
    storeDouble();
    await openApp();
    await act(async () => fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' }));
    await act(settle);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Boards' })));
    await act(settle);
    expect(screen.getByRole('heading', { name: 'Boards' })).toBeTruthy();
    await act(async () => fireEvent.keyDown(document.body, { key: 'z', code: 'KeyZ', ctrlKey: true }));
    await act(settle);
    expect(Object.keys(sentSaves().at(-1)?.document.objects ?? {})).toEqual(['n1']);
    await act(async () => fireEvent.keyDown(document.body, { key: '[', code: 'BracketLeft', ctrlKey: true }));
    await act(settle);
    expect(screen.getByRole('textbox', { name: 'Board name' })).toHaveProperty('value', 'Field notes');
  });
});

describe('the workspace menu', () => {
  it.each([
    ['reports issues', { issues: 2, reconnect_required: true }, 'Sync needs review'],
    ['reports none', { issues: 0, reconnect_required: true }, null],
  ])('marks Settings for screen readers when sync %s', async (_case, status, mark) => {
    storeDouble();
    double.handle('sync_status', () => status);
    await openApp();
    fireEvent.click(screen.getByRole('button', { name: 'More board options' }));
    await act(settle);
    const settings = screen.getByRole('menuitem', { name: /^Settings…/ });
    expect(settings.querySelector('.visually-hidden')?.textContent ?? null).toBe(mark);
  });
});
