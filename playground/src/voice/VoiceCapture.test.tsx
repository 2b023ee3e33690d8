import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useContext, useRef, useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { materialOf } from '../model/commandRecords';
import type { WorkspaceDocument } from '../model/document';
import { CommandReducer, type Command } from '../model/reducer';
import { buildColumn, buildDocument, buildMaterial, buildPlacement, buildSection, byId } from '../model/testing';
import { installDialogSupport } from '../shell/controls/testSupport';
import { installBridgeDouble, type BridgeDouble } from '../shell/testing/bridgeDouble';

// Imported afresh for each test, with the page's controls, so that they share
// one module graph (and one dialog-status context) with the capture.
type VoiceModules = {
  capture: typeof import('./VoiceCapture');
  gate: typeof import('./voiceGate');
  controls: typeof import('../shell/controls');
  media: typeof import('../media/mediaSession');
};

const HASH = 'c'.repeat(64);
const IMPORT_LIMIT_MS = 120_000;
vi.setConfig({ testTimeout: 60_000 });

let double: BridgeDouble;
let modules: VoiceModules;

beforeEach(async () => {
  vi.resetModules();
  installDialogSupport();
  double = installBridgeDouble();
  double.handle('recover_voices', () => ({ takes: [], empty: [] }));
  double.handle('list_microphones', () => [[{ id: 'mic-1', name: 'Desk microphone', default: true }], 'allowed']);
  double.handle('acknowledge_voice', () => null);
  modules = {
    capture: await import('./VoiceCapture'),
    gate: await import('./voiceGate'),
    controls: await import('../shell/controls'),
    media: await import('../media/mediaSession'),
  };
}, IMPORT_LIMIT_MS);

afterEach(() => {
  cleanup();
  double.uninstall();
  window.localStorage.clear();
});

const fieldNotes = buildDocument({
  boardTitle: 'Field notes',
  objects: byId(buildMaterial('note', 'n1')),
  placements: [buildPlacement('p-n1', 'n1')],
});

/** The board tools' voice entry, as the dock draws it, opening the recorder with the view's selection. */
function DockVoiceEntry({ selection = [], selectedSection }: { selection?: readonly string[]; selectedSection?: string }) {
  const recorder = useContext(modules.capture.VoiceRecorderContext);
  if (recorder === undefined) return null;
  return (
    <button
      type="button"
      aria-label="Record a voice note"
      aria-pressed={recorder.panelOpen}
      onClick={() => recorder.open({ point: { x: 40, y: 60 }, selectedSection, selection })}
    />
  );
}

/** The frame's side, reduced to a document, its saves and the close request. */
function renderCapture(initial: WorkspaceDocument, page: ReactNode = <DockVoiceEntry />) {
  const host = {
    document: initial,
    saves: [] as WorkspaceDocument[],
    reports: [] as string[],
    announcements: [] as string[],
    requestClose: vi.fn(async () => undefined),
  };
  function Frame() {
    const [, setDocument] = useState(initial);
    const documentRef = useRef(initial);
    const apply = (command: Command) => {
      const next = CommandReducer(documentRef.current, command);
      if (modules.gate.voiceRefusesEdit(documentRef.current, next, command)) return;
      documentRef.current = next;
      host.document = next;
      setDocument(next);
    };
    return (
      <modules.capture.VoiceCapture
        current={() => documentRef.current}
        apply={apply}
        saveNow={async () => {
          host.saves.push(documentRef.current);
        }}
        track={(task) => task()}
        announce={(text) => host.announcements.push(text)}
        report={(text) => host.reports.push(text)}
        openInbox={() => undefined}
        openBoard={() => undefined}
        requestClose={host.requestClose}
      >
        {page}
      </modules.capture.VoiceCapture>
    );
  }
  render(<Frame />);
  return host;
}

/** Native code's recorder for one take at a time, with a status that tests set. */
function recorderDouble() {
  const state = { id: '', peak: 0.5, destination: undefined as unknown };
  double.handle('start_voice', (args) => {
    const { id, destination } = args as { id: string; destination: unknown };
    state.id = id;
    state.destination = destination;
    return null;
  });
  double.handle('voice_status', () =>
    state.id === '' ? null : { id: state.id, seconds: 75, peak: state.peak, interruption: null, paused: false },
  );
  double.handle('stop_voice', (args) => ({
    id: state.id,
    hash: HASH,
    mime: 'audio/wav',
    interrupted: false,
    destination: state.destination,
    autoTranscribe: (args as { autoTranscribe: boolean | null }).autoTranscribe,
  }));
  return state;
}

async function startRecording() {
  fireEvent.click(screen.getByRole('button', { name: 'Record a voice note' }));
  const panel = screen.getByRole('complementary', { name: 'Voice capture' });
  fireEvent.click(within(panel).getByRole('button', { name: 'Record' }));
  // The first status reading arrives with the poll after the start.
  await waitFor(() => expect(within(panel).getByLabelText('Recording elapsed time').textContent).toBe('01:15'), { timeout: 10_000 });
  return panel;
}

describe('recording a voice note in the workspace window', () => {
  test('records, shows the level and clock, saves the card, and only then acknowledges the take', async () => {
    const recorder = recorderDouble();
    const host = renderCapture(fieldNotes);
    const panel = await startRecording();

    expect(within(panel).getByRole('meter', { name: 'Microphone level' }).getAttribute('aria-valuenow')).toBe('87');
    expect(within(panel).getByLabelText('Recording elapsed time').textContent).toBe('01:15');
    expect(within(panel).getByText('Save to Field notes')).toBeTruthy();
    const [start] = double.callsTo('start_voice');
    expect(start?.args).toMatchObject({ device: null, destination: { boardId: 'root', name: 'Field notes' } });
    expect(host.saves).toHaveLength(1);
    expect(modules.gate.voiceCloseHost.isRecording()).toBe(true);
    expect(modules.media.mediaSession().isRecording()).toBe(true);

    fireEvent.click(within(panel).getByRole('button', { name: 'Stop & save' }));
    await screen.findByText('Voice note saved on this computer', {}, { timeout: 60_000 });
    const card = materialOf(host.document, recorder.id);
    expect(card).toMatchObject({ role: 'Voice note', mediaHash: HASH });
    expect(host.document.placements.some((placement) => placement.objectId === recorder.id)).toBe(true);
    expect(host.saves.at(-1)).toBe(host.document);
    expect(double.callsTo('acknowledge_voice').map((call) => call.args)).toEqual([{ id: recorder.id }]);
    expect(screen.queryByRole('complementary', { name: 'Voice capture' })).toBeNull();
    expect(modules.gate.voiceCloseHost.isRecording()).toBe(false);
    expect(modules.media.mediaSession().isRecording()).toBe(false);
  });

  test('the board tools\' entry files the note into the selected section, else the column of the first selected card', () => {
    const sectioned = buildDocument({
      boardTitle: 'Field notes',
      objects: byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2')),
      // Drawn first, so it is the first selected card whatever order the selection lists.
      placements: [buildPlacement('p-n2', 'n2'), buildPlacement('p-n1', 'n1')],
      sections: [buildSection('claims', { title: 'Claims' }), buildColumn('quotes', ['p-n2'], { title: 'Quotes', x: 2000 })],
    });
    const cases: { selection: string[]; selectedSection?: string; name: string }[] = [
      { selection: ['p-n2'], selectedSection: 'claims', name: 'Save to Field notes / Claims' },
      { selection: ['p-n1', 'p-n2'], name: 'Save to Field notes / Quotes' },
      { selection: ['p-n2'], selectedSection: 'gone', name: 'Save to Field notes / Quotes' },
      { selection: ['p-n1'], name: 'Save to Field notes' },
    ];
    for (const { selection, selectedSection, name } of cases) {
      renderCapture(sectioned, <DockVoiceEntry selection={selection} {...(selectedSection === undefined ? {} : { selectedSection })} />);
      const entry = screen.getByRole('button', { name: 'Record a voice note' });
      expect(entry.getAttribute('aria-pressed')).toBe('false');
      fireEvent.click(entry);
      expect(within(screen.getByRole('complementary', { name: 'Voice capture' })).getByText(name)).toBeTruthy();
      expect(entry.getAttribute('aria-pressed')).toBe('true');
      cleanup();
    }
  });

  test('the page\'s material dialogs show the recording status in their header', async () => {
    recorderDouble();
    renderCapture(
      fieldNotes,
      <>
        <DockVoiceEntry />
        <modules.controls.Dialog title="First note" className="material-dialog" onClose={() => undefined} />
      </>,
    );
    const dialog = screen.getByRole('dialog', { name: 'First note' });
    expect(within(dialog).queryByRole('region', { name: 'Microphone recording status' })).toBeNull();
    await startRecording();
    const chip = within(dialog).getByRole('region', { name: 'Microphone recording status' });
    expect(within(chip).getByText('REC')).toBeTruthy();
    expect(within(chip).queryByRole('button', { name: 'Reopen recorder' })).toBeNull();
  });

  test('a close while recording asks first, saves the take, and asks for the close again', async () => {
    recorderDouble();
    const host = renderCapture(fieldNotes);
    await startRecording();
    act(() => modules.gate.voiceCloseHost.openCloseDialog());
    const dialog = screen.getByRole('dialog', { name: 'Save the recording before closing?' });
    expect(within(dialog).getByText('The take will be saved to Field notes.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Stop & save' }));
    await waitFor(() => expect(host.requestClose).toHaveBeenCalledTimes(1), { timeout: 60_000 });
    expect(double.callsTo('acknowledge_voice')).toHaveLength(1);
  });

  test('a failed save leaves "Save needed" and a retry button; the destination board cannot be removed meanwhile', async () => {
    recorderDouble();
    const host = renderCapture(fieldNotes);
    const panel = await startRecording();
    double.handle('stop_voice', () => {
      throw 'The take is still on this computer. the media library is unavailable';
    });
    fireEvent.click(within(panel).getByRole('button', { name: 'Stop & save' }));
    await within(panel).findByRole('button', { name: 'Retry save' }, { timeout: 60_000 });
    expect(within(panel).getByText('Save needed')).toBeTruthy();
    expect(within(panel).getByText('The take is still on this computer. the media library is unavailable')).toBeTruthy();
    expect(double.callsTo('acknowledge_voice')).toHaveLength(0);

    const [start] = double.callsTo('start_voice');
    const takeId = (start?.args as { id: string }).id;
    const before = host.document;
    act(() => {
      const next = CommandReducer(before, { type: 'trashObject', id: 'n1', at: '2026-01-01T00:00:00Z' });
      expect(modules.gate.voiceRefusesEdit(before, next, { type: 'trashObject', id: 'n1', at: '' })).toBe(false);
      const card = { ...before, trash: { [takeId]: '2026-01-01T00:00:00Z' } };
      expect(modules.gate.voiceRefusesEdit(before, card, { type: 'trashObject', id: takeId, at: '' })).toBe(true);
    });
    expect(host.announcements).toEqual(['Stop and save the current recording before removing its destination.']);
  });
});

describe('other recordings while a take records', () => {
  test('stay closed: the recorder comes back, and only another recording is announced', async () => {
    recorderDouble();
    const host = renderCapture(fieldNotes);
    expect(modules.gate.voiceRefusesRecording('heron-calls')).toBe(false);
    await startRecording();
    const [start] = double.callsTo('start_voice');
    const takeId = (start?.args as { id: string }).id;

    fireEvent.click(screen.getByRole('button', { name: 'Close recorder' }));
    expect(screen.queryByRole('complementary', { name: 'Voice capture' })).toBeNull();
    act(() => expect(modules.gate.voiceRefusesRecording('heron-calls')).toBe(true));
    expect(screen.getByRole('complementary', { name: 'Voice capture' })).toBeTruthy();
    expect(host.announcements).toEqual(['Stop and save the recording before opening another source.']);

    fireEvent.click(screen.getByRole('button', { name: 'Close recorder' }));
    act(() => expect(modules.gate.voiceRefusesRecording(takeId)).toBe(true));
    expect(screen.getByRole('complementary', { name: 'Voice capture' })).toBeTruthy();
    expect(host.announcements).toHaveLength(1);
  });
});

describe('takes left by an earlier run', () => {
  test('are saved into the inbox as recovered notes when the window opens, and empty ones lose their card', async () => {
    const provisional = buildMaterial('audio', 'empty-take', { role: 'Voice note', title: 'Voice note' });
    const document = buildDocument({
      boardTitle: 'Field notes',
      objects: byId(buildMaterial('note', 'n1'), provisional),
      placements: [buildPlacement('p-n1', 'n1'), buildPlacement('p-empty', 'empty-take')],
    });
    double.handle('recover_voices', () => ({
      takes: [{ id: 'left-over', hash: HASH, mime: 'audio/wav', interrupted: true, destination: null, autoTranscribe: null }],
      empty: ['empty-take'],
    }));
    const host = renderCapture(document);
    await waitFor(() => expect(double.callsTo('acknowledge_voice')).toHaveLength(1), { timeout: 60_000 });
    expect(materialOf(host.document, 'empty-take')).toBeUndefined();
    expect(materialOf(host.document, 'left-over')?.title).toMatch(/^Recovered voice note · \d\d:\d\d$/);
    expect(host.document.inbox).toEqual(['left-over']);
    expect(host.saves.at(-1)).toBe(host.document);
    expect(await screen.findByText('Recovered voice note saved', {}, { timeout: 60_000 })).toBeTruthy();
  });

  test('a recovery that fails is reported', async () => {
    double.handle('recover_voices', () => {
      throw 'Recorder unavailable.';
    });
    const host = renderCapture(fieldNotes);
    await waitFor(() => expect(host.reports).toEqual(['Recorder unavailable.']), { timeout: 60_000 });
  });
});
