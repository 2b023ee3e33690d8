import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import type { Material, SourceRevision, Transcript } from '../../../model/material';
import { buildDocument, buildMaterial, buildRevision } from '../../../model/testing';
import { installDialogSupport } from '../../controls/testSupport';
import { mediaSession } from '../../../media/mediaSession';
import { recordingFilename, voiceNoteTitle } from '../../../voice/voiceNoteView';
import type { TextEditing } from './textEditing';
import { voiceNoteRevision } from './sourceReaderState';
import { VoiceNoteView } from './VoiceNoteView';

const shell = vi.hoisted(() => ({ desktop: true, calls: [] as { command: string; args: unknown }[], fail: '' }));
vi.mock('../../bridge', async (original) => ({
  ...(await original<typeof import('../../bridge')>()),
  isDesktopShell: () => shell.desktop,
  mediaUrl: (hash: string) => `http://media.test/${hash}`,
  invokeCommand: async (command: string, args: unknown) => {
    shell.calls.push({ command, args });
    if (shell.fail !== '') throw shell.fail;
    return null;
  },
}));

installDialogSupport();

afterEach(() => {
  cleanup();
  shell.desktop = true;
  shell.calls = [];
  shell.fail = '';
});

const HASH = 'e'.repeat(64);
const OLDER_HASH = 'f'.repeat(64);

function transcript(texts: readonly string[]): Transcript {
  return {
    id: 't1',
    model: 'Whisper Large v3 Turbo Q5_0',
    createdAt: '2026-03-04T09:00:00Z',
    durationMs: 61_000,
    raw: texts.map((text, at) => ({ id: `s${at}`, startMs: at * 30_000, endMs: at * 30_000 + 1000, text })),
  };
}

function voiceNote(material: Partial<Material> = {}, revision: Partial<SourceRevision> = {}, older?: Partial<SourceRevision>): WorkspaceDocument {
  const active = buildRevision('voice-n1', 'n1', {
    kind: 'audio',
    text: undefined,
    title: 'Voice note · 09:41',
    capturedAt: '2026-03-04T09:41:00Z',
    mediaHash: HASH,
    mediaType: 'audio/wav',
    filename: 'Voice note · 09.41.wav',
    ...revision,
  });
  const revisions: Record<string, SourceRevision> = { [active.id]: active };
  if (older !== undefined) {
    revisions['voice-old'] = buildRevision('voice-old', 'n1', {
      kind: 'audio',
      text: undefined,
      title: 'First take',
      capturedAt: '2026-03-01T08:00:00Z',
      mediaHash: OLDER_HASH,
      ...older,
    });
  }
  return buildDocument({
    objects: {
      n1: buildMaterial('audio', 'n1', {
        role: 'Voice note',
        title: 'Interview with the printer',
        body: '',
        mediaHash: HASH,
        mediaType: 'audio/wav',
        activeRevisionId: active.id,
        ...material,
      }),
    },
    sourceRevisions: revisions,
  });
}

/** The frame's text edits as a log, so a test sees how many undo steps a change makes. */
function Harness({ initial, revision, log }: { initial: WorkspaceDocument; revision?: string; log: string[] }) {
  const [document, setDocument] = useState(initial);
  const [shown, setShown] = useState(revision);
  const editing: TextEditing = {
    beginText: (id) => log.push(`begin ${id}`),
    draftText: (id, fields) => {
      log.push(`draft ${JSON.stringify(fields)}`);
      setDocument((current) => {
        const material = current.objects[id] as Material;
        return { ...current, objects: { ...current.objects, [id]: { ...material, ...fields } } };
      });
    },
    endText: () => log.push('end'),
  };
  return (
    <VoiceNoteView
      document={document}
      state={{ id: 'n1', ...(shown === undefined ? {} : { revision: shown }) }}
      editing={editing}
      onOptions={() => {}}
      onClose={() => {}}
      linked={null}
      exportTranscript={async () => true}
      onCommand={() => true}
      onVersion={setShown}
    />
  );
}

function show(document: WorkspaceDocument, revision?: string) {
  const log: string[] = [];
  render(<Harness initial={document} log={log} {...(revision === undefined ? {} : { revision })} />);
  return log;
}

const menu = async (label: string) => {
  await act(async () => fireEvent.click(screen.getByRole('button', { name: label })));
};

describe('voice note title and file name', () => {
  const revision = buildRevision('r', 'n', { kind: 'audio', title: 'Recovered voice note · 2026-03-04 09:41' });
  test.each([
    ['Voice note · 2026-03-04 09:41', false, 'Voice note'],
    ['Recovered voice note · 2026-03-04 09:41', false, 'Recovered voice note'],
    ['Voice note · 2026-03-04 09:41 kitchen', false, 'Voice note · 2026-03-04 09:41 kitchen'],
    ['Voice note · 26-03-04 09:41', false, 'Voice note · 26-03-04 09:41'],
    ['Interview', false, 'Interview'],
    ['', false, 'Untitled recording'],
    ['Interview', true, 'Recovered voice note'],
  ])('%j (pinned %s) reads %j', (title, pinned, shown) => {
    expect(voiceNoteTitle(buildMaterial('audio', 'n', { title }), revision, pinned)).toBe(shown);
  });

  test('a saved copy is named after the version, else the material, else the shown title', () => {
    const material = buildMaterial('audio', 'n', { filename: 'note.wav' });
    expect(recordingFilename(material, { ...revision, filename: 'take.wav' }, 'Shown')).toBe('take.wav');
    expect(recordingFilename(material, revision, 'Shown')).toBe('note.wav');
    expect(recordingFilename(buildMaterial('audio', 'n'), revision, 'Shown')).toBe('Shown.wav');
  });

  test('only an audio version of a voice note opens the voice-note view', () => {
    expect(voiceNoteRevision(voiceNote(), { id: 'n1' })?.id).toBe('voice-n1');
    expect(voiceNoteRevision(voiceNote({ role: 'Interview' }), { id: 'n1' })).toBeUndefined();
    expect(voiceNoteRevision(voiceNote({}, { kind: 'video' }), { id: 'n1' })).toBeUndefined();
  });
});

describe('voice note view', () => {
  test('renaming commits the trimmed title as one text edit; Escape, blank and unchanged text commit nothing', async () => {
    const log = show(voiceNote());
    const titleButton = () => screen.getByRole('button', { name: 'Interview with the printer' });
    expect(titleButton().title).toBe('Click to rename');

    fireEvent.click(titleButton());
    let field = screen.getByRole('textbox', { name: 'Voice note title' }) as HTMLInputElement;
    expect(field.maxLength).toBe(160);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, field.value.length]);
    fireEvent.change(field, { target: { value: 'Something else' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.click(titleButton());
    field = screen.getByRole('textbox', { name: 'Voice note title' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.blur(field);
    fireEvent.click(titleButton());
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Voice note title' }), { key: 'Enter' });
    expect(log).toEqual([]);

    fireEvent.click(titleButton());
    field = screen.getByRole('textbox', { name: 'Voice note title' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '  Printer, second visit ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(log).toEqual(['begin n1', 'draft {"title":"Printer, second visit"}', 'end']);
    expect(screen.getByRole('button', { name: 'Printer, second visit' })).toBeTruthy();
  });

  test('after a rename the title button takes the focus back on the next frame, unless the user is already in another field', () => {
    const frames: FrameRequestCallback[] = [];
    const frame = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((step) => frames.push(step));
    const runFrames = () => act(() => frames.splice(0).forEach((step) => step(0)));
    show(voiceNote());
    const rename = (title: string) => {
      fireEvent.click(screen.getByTitle('Click to rename'));
      const field = screen.getByRole('textbox', { name: 'Voice note title' });
      fireEvent.change(field, { target: { value: title } });
      act(() => (field as HTMLInputElement).blur());
    };

    rename('First');
    runFrames();
    expect(document.activeElement).toBe(screen.getByTitle('Click to rename'));

    rename('Second');
    const description = screen.getByRole('textbox', { name: 'Voice note description' });
    act(() => description.focus());
    runFrames();
    expect(document.activeElement).toBe(description);
    frame.mockRestore();
  });

  test('typing a description is one run of text edits that ends when the field is left', () => {
    const log = show(voiceNote());
    const field = screen.getByRole('textbox', { name: 'Voice note description' }) as HTMLTextAreaElement;
    expect(field.placeholder).toBe('Add a note…');
    expect(field.maxLength).toBe(500_000);
    act(() => field.focus());
    fireEvent.change(field, { target: { value: 'A' } });
    fireEvent.change(field, { target: { value: 'Ab' } });
    fireEvent.keyDown(field, { key: 'Enter', ctrlKey: true });
    expect(log).toEqual(['begin n1', 'draft {"body":"A"}', 'draft {"body":"Ab"}', 'end']);
    expect(field.value).toBe('Ab');
  });

  test('the description field is as tall as its text once the view is shown, though it mounts before its dialog opens', () => {
    // Like a page, a field inside a closed dialog has no box and measures 0.
    const measured = vi.spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLTextAreaElement) {
      return this.closest('dialog')?.open === true ? 46 : 0;
    });
    try {
      show(voiceNote({ body: 'Said on the stairs\nand on the quay' }));
      const field = screen.getByRole('textbox', { name: 'Voice note description' }) as HTMLTextAreaElement;
      expect(field.style.height).toBe('46px');
    } finally {
      measured.mockRestore();
    }
  });

  test('a pinned older version is read only: its own title, the description as text, no rename', () => {
    show(voiceNote({ body: 'Said on the stairs' }, {}, {}), 'voice-old');
    expect(screen.getByRole('heading', { name: 'First take' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'First take' })).toBeNull();
    expect(screen.queryByRole('textbox', { name: 'Voice note description' })).toBeNull();
    expect(screen.getByText('Said on the stairs')).toBeTruthy();
  });

  test('the actions menu saves the recording and switches between recordings', async () => {
    show(voiceNote({}, {}, {}));
    await menu('Voice note actions');
    const items = screen.getAllByRole('menuitemcheckbox').map((item) => item.textContent);
    expect(items).toHaveLength(2);
    expect(items.every((text) => text?.startsWith('Recording · '))).toBe(true);
    await act(async () => fireEvent.click(screen.getAllByRole('menuitemcheckbox').find((item) => item.getAttribute('aria-checked') === 'false') as HTMLElement));
    expect(screen.getByRole('heading', { name: 'First take' })).toBeTruthy();

    await menu('Voice note actions');
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Save recording' })));
    expect(shell.calls).toContainEqual({ command: 'export_original', args: { hash: OLDER_HASH, filename: 'First take.wav' } });
  });

  test('a failed save of the recording is shown without its leading Error word', async () => {
    shell.fail = 'Error:  The original is missing.';
    show(voiceNote());
    await menu('Voice note actions');
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Save recording' })));
    expect(screen.getByRole('alert').textContent).toBe('The original is missing.');
  });

  test('without a transcript it offers the accessibility transcript, else transcription', () => {
    show(voiceNote({}, { accessibility: { transcript: 'Typed by hand.' } }));
    expect(screen.getByRole('heading', { name: 'Transcript' })).toBeTruthy();
    expect(screen.getByText('Typed by hand.')).toBeTruthy();
    cleanup();
    show(voiceNote());
    expect(screen.getByText('Checking the local model…')).toBeTruthy();
  });

  test('with a transcript the rows play the recording, and the transport knows its length from it', () => {
    show(voiceNote({}, { transcripts: [transcript(['Hello', 'Goodbye'])] }));
    const transcriptView = screen.getByRole('region', { name: 'Transcript' });
    expect(within(transcriptView).getByRole('button', { name: 'Play from 00:30' })).toBeTruthy();
    const playback = screen.getByRole('region', { name: 'Playback' });
    expect(within(playback).getByLabelText('Duration 01:01')).toBeTruthy();
    expect(within(playback).getByRole('button', { name: 'Play recording' })).toBeTruthy();
  });

  test('a transcript row plays the note in the window\'s one media session, under the note\'s name', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    show(voiceNote({}, { transcripts: [transcript(['Hello', 'Goodbye'])] }));
    const transcriptView = screen.getByRole('region', { name: 'Transcript' });
    await act(async () => fireEvent.click(within(transcriptView).getByRole('button', { name: 'Play from 00:30' })));
    expect(mediaSession().snapshot(HASH)).toMatchObject({ hash: HASH, objectId: 'n1', title: 'Interview with the printer' });
    expect(play).toHaveBeenCalledOnce();
    expect(window.document.querySelectorAll('.voice-note-dialog audio, .voice-note-dialog video')).toHaveLength(0);
    play.mockRestore();
  });

  test('the highlights panel opens from the count, closes on Escape, and is offered only with highlights', () => {
    const capture = {
      id: 'c1',
      label: 'Quote',
      locator: { kind: 'media' as const, assetHash: HASH, startMs: 30_000, quote: { transcriptId: 't1', startId: 's1', endId: 's1', startOffset: 0, endOffset: 7 } },
      text: 'Goodbye',
    };
    show(voiceNote({}, { transcripts: [transcript(['Hello', 'Goodbye'])], mediaCaptures: [capture] }));
    const opener = screen.getByRole('button', { name: 'Show highlights (1)' });
    expect(opener.title).toBe('Show highlights');
    fireEvent.click(opener);
    const panel = screen.getByRole('complementary', { name: 'Saved highlights' });
    expect(within(panel).getByRole('heading', { name: 'Highlights' })).toBeTruthy();
    expect(within(panel).getByText('Goodbye', { selector: 'blockquote' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Hide highlights' })).toBeTruthy();
    fireEvent.keyDown(within(panel).getByRole('button', { name: 'Close highlights' }), { key: 'Escape' });
    expect(screen.queryByRole('complementary', { name: 'Saved highlights' })).toBeNull();
    cleanup();

    show(voiceNote({}, { transcripts: [transcript(['Hello'])] }));
    expect(screen.queryByRole('button', { name: /highlights/ })).toBeNull();
  });
});
