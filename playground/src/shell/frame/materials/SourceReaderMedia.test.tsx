import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../../../model/document';
import type { Accessibility } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import { buildDocument, buildMaterial, buildRevision, byId } from '../../../model/testing';
import { installDialogSupport } from '../../controls/testSupport';
import { MediaPlacementContext, type MediaPlacement } from './mediaHighlights';
import { SourceReader } from './MediaViews';

// Outside the program the reader plays the original read whole into the page.
vi.mock('../../workspaceCalls', async (original) => ({ ...(await original<object>()), readOriginal: vi.fn(async () => new ArrayBuffer(4)) }));

installDialogSupport();

const HASH = 'c'.repeat(64);
const CAPTIONS: Accessibility = { captions: { language: 'en', cues: [{ startMs: 1_000, endMs: 2_500, text: 'Gulls & terns' }] } };

beforeEach(() => {
  let made = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:made-${(made += 1)}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function showVideo(accessibility: Accessibility | undefined) {
  let document: WorkspaceDocument = buildDocument({
    objects: byId(buildMaterial('video', 'clip', { title: 'Harbour', mediaHash: HASH, mediaType: 'video/mp4', activeRevisionId: 'rev' })),
    sourceRevisions: byId(buildRevision('rev', 'clip', { kind: 'video', title: 'Harbour', mediaHash: HASH, mediaType: 'video/mp4', text: undefined, ...(accessibility === undefined ? {} : { accessibility }) })),
  });
  const announced: string[] = [];
  const commit = (command: Command) => {
    const before = document;
    document = CommandReducer(document, command);
    return document !== before;
  };
  const placement: MediaPlacement = { document: () => document, commit, destinationFor: () => undefined, announce: (text) => announced.push(text), newId: () => 'new' };
  const view = () => (
    <MediaPlacementContext.Provider value={placement}>
      <SourceReader document={document} state={{ id: 'clip' }} onOptions={() => undefined} onClose={() => undefined} linked={null} exportTranscript={async () => true} onCommand={commit} />
    </MediaPlacementContext.Provider>
  );
  const { rerender } = render(view());
  return { announced, stored: () => ownMember(document.sourceRevisions, 'rev')?.accessibility, refresh: () => rerender(view()) };
}

describe('the text of a video in the source reader', () => {
  it('plays the stored captions as a track of the video', async () => {
    showVideo(CAPTIONS);
    const track = await vi.waitFor(() => {
      const found = document.querySelector('video track');
      if (found === null) throw new Error('no caption track yet');
      return found as HTMLTrackElement;
    });
    expect({ kind: track.kind, srclang: track.srclang, label: track.label, default: track.default }).toEqual({ kind: 'captions', srclang: 'en', label: 'Captions (en)', default: true });
    expect(track.getAttribute('src')).toMatch(/^blob:/);
  });

  it('opens the transcript and captions form from the reader and keeps what is applied', async () => {
    const reader = showVideo(CAPTIONS);
    expect(screen.getByText('Read captions')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Transcript and captions' }));
    const form = screen.getByRole('group', { name: 'Closed captions' }).closest('form') as HTMLFormElement;
    expect(within(form).getByText('1 caption')).toBeTruthy();
    fireEvent.change(within(form).getByLabelText('Transcript'), { target: { value: 'Gulls and terns over the harbour' } });
    await act(async () => fireEvent.click(within(form).getByRole('button', { name: 'Apply changes' })));
    reader.refresh();
    expect(reader.stored()).toEqual({ transcript: 'Gulls and terns over the harbour', captions: CAPTIONS.captions });
    expect(reader.announced).toEqual(['Media text updated']);
    expect(screen.queryByRole('button', { name: 'Apply changes' })).toBeNull();
    expect(screen.getByText('Transcript')).toBeTruthy();
  });

  it('offers no form where the document cannot be changed', () => {
    render(
      <SourceReader
        document={buildDocument({ objects: byId(buildMaterial('audio', 'talk', { activeRevisionId: 'rev' })), sourceRevisions: byId(buildRevision('rev', 'talk', { kind: 'audio', text: undefined, accessibility: { transcript: 'Hello' } })) })}
        state={{ id: 'talk' }}
        onOptions={() => undefined}
        onClose={() => undefined}
        linked={null}
        exportTranscript={async () => true}
      />,
    );
    expect(screen.getByText('Hello')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Edit transcript' })).toBeNull();
  });
});
