import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { currentBoardId, ownMember, type WorkspaceDocument } from '../model/document';
import { locatorLabel, type Material, type SourceRevision } from '../model/material';
import { CommandReducer, type Command } from '../model/reducer';
import type { AudioTrack } from '../voice/transcription/transcriptionCalls';
import { MediaPlayerPanels, type MediaPlayerPanelsProps } from './MediaPlayerPanels';
import { NO_BOARD_FOR_STILL, placeStill, STILL_NOT_PLACED, type MediaDestination } from './mediaHighlights';
import { setup } from './mediaTestSupport';

afterEach(cleanup);

const HASH = 'a'.repeat(64);
const FRAME = 'f'.repeat(64);

function workspace(kind: 'audio' | 'video'): WorkspaceDocument {
  const mime = kind === 'audio' ? 'audio/wav' : 'video/mp4';
  const material: Material = { id: 'tone', kind, title: 'Harbour tone', body: '', role: '', mediaHash: HASH, mediaType: mime, activeRevisionId: 'rev-tone' };
  const revision: SourceRevision = { id: 'rev-tone', sourceId: 'tone', kind, title: 'Harbour tone', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: HASH, mediaType: mime };
  return {
    version: 1,
    libraryId: 'library',
    boardTitle: 'Recordings',
    objects: { tone: material },
    sourceRevisions: { 'rev-tone': revision },
    placements: [{ id: 'p-tone', objectId: 'tone', x: 0, y: 0, w: 320, h: 160, rotation: 0 }],
    edges: [],
  };
}

/** The player over a document that the reducer changes as the window's would. */
function player(kind: 'audio' | 'video', extra: Partial<MediaPlayerPanelsProps> = {}) {
  const context = setup();
  let document = workspace(kind);
  let ids = 0;
  const commit = vi.fn((command: Command) => {
    const next = CommandReducer(document, command);
    const changed = next !== document;
    document = next;
    return changed;
  });
  const destination = (): MediaDestination => ({ boardId: currentBoardId(document), name: 'Recordings', point: { x: 352, y: 0 } });
  const onSource = vi.fn();
  const onClose = vi.fn();
  const announce = vi.fn();
  const material = ownMember(document.objects, 'tone')!;
  // As in the window, the player reads the document it was last drawn with, which lags behind a commit.
  const drawn = document;
  const view = render(
    <MediaPlayerPanels
      material={material}
      revision={ownMember(document.sourceRevisions, 'rev-tone')}
      current={() => drawn}
      onCommand={commit}
      destination={destination}
      onSource={onSource}
      onClose={onClose}
      announce={announce}
      newId={() => `id-${(ids += 1)}`}
      session={context.session}
      useWaveform={() => undefined}
      probe={() => Promise.resolve([])}
      {...extra}
    />,
  );
  return { ...context, view, commit, onSource, onClose, announce, document: () => document, revision: () => ownMember(document.sourceRevisions, 'rev-tone')! };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const flush = () => act(async () => {});
const status = () => document.querySelector('.media-panel-status')?.textContent;
/** The panel's line shows what happened; only a failure is spoken there, the window's announcer speaks the rest. */
const statusRole = () => document.querySelector('.media-panel-status')?.getAttribute('role');

/** Opens the player, makes the recording 100 s long and puts the playhead at `at`. */
async function playerAt(kind: 'audio' | 'video', at: number, extra: Partial<MediaPlayerPanelsProps> = {}) {
  const context = player(kind, extra);
  await flush();
  await act(async () => context.media.metadata(100));
  act(() => context.session.seek(at));
  return context;
}

function setRange(context: { session: { seek: (seconds: number) => void } }, from: number, to: number) {
  act(() => context.session.seek(from));
  fireEvent.click(button('Set A'));
  act(() => context.session.seek(to));
  fireEvent.click(button('Set B'));
}

describe('which panel holds the player', () => {
  it('docks audio and floats video, and video moves to the dock while only its sound is wanted', async () => {
    player('audio');
    await flush();
    expect(screen.getByRole('region', { name: 'Media player' }).querySelector('.dock-playback')).not.toBeNull();
    cleanup();

    player('video', { probe: () => Promise.resolve([{ id: 1, language: 'en', channels: 2, codec: 'aac', decodable: true, defaultTrack: true }]) });
    await flush();
    const floating = screen.getByRole('region', { name: 'Video player' });
    expect(floating.querySelector('.audio-instrument .video-monitor')).not.toBeNull();
    fireEvent.click(within(floating).getByRole('button', { name: 'Audio only' }));
    expect(screen.queryByRole('region', { name: 'Video player' })).toBeNull();
    fireEvent.click(within(screen.getByRole('region', { name: 'Media player' })).getByRole('button', { name: 'Show video' }));
    expect(screen.getByRole('region', { name: 'Video player' })).toBeTruthy();
  });

  it('closes on Escape and keeps its keys from the board', async () => {
    const board = vi.fn();
    const context = player('audio');
    await flush();
    // The board listens on the window for its shortcuts.
    window.addEventListener('keydown', board);
    fireEvent.keyDown(button('Collapse player'), { key: 'a' });
    window.removeEventListener('keydown', board);
    expect(board).not.toHaveBeenCalled();
    expect(context.onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(button('Collapse player'), { key: 'Escape' });
    expect(context.onClose).toHaveBeenCalledOnce();
  });

  it('opens the source for its details, and for its transcript only when there is one', async () => {
    const context = player('audio');
    await flush();
    expect(screen.queryByRole('button', { name: 'Transcript' })).toBeNull();
    fireEvent.click(button('Source details'));
    expect(context.onSource).toHaveBeenCalledOnce();
  });
});

describe('where the player opens the recording', () => {
  it.each([
    { name: 'at a moment', extra: { target: 30 }, position: 30, bounds: undefined, excerpt: null },
    { name: 'at an excerpt', extra: { target: 5, bounds: [5, 8] as const }, position: 5, bounds: [5, 8], excerpt: 'Excerpt · 00:05–00:08' },
    { name: 'where it was left, by default', extra: {}, position: 40, bounds: undefined, excerpt: null },
    { name: 'where it was left, though asked for a moment, when told to leave it', extra: { target: 30, preservePlayback: true }, position: 40, bounds: undefined, excerpt: null },
  ])('$name', async ({ extra, position, bounds, excerpt }) => {
    const context = setup();
    const opening = context.session.open({ hash: HASH, mime: 'audio/wav' });
    await flush();
    await act(async () => {
      context.media.metadata(100);
      await opening;
    });
    act(() => context.session.seek(40));
    expect(context.session.snapshot(HASH).position).toBe(40);
    player('audio', { session: context.session, ...extra });
    await flush();
    const { position: at, bounds: kept } = context.session.snapshot(HASH);
    expect({ at, kept }).toEqual({ at: position, kept: bounds });
    expect(document.querySelector('.dock-playback')?.textContent?.match(/Excerpt · [\d:–]+/)?.[0] ?? null).toBe(excerpt);
  });

  it('says when the moment lies beyond the recording', async () => {
    await playerAt('audio', 0, { target: 150 });
    expect(document.querySelector('.dock-message')?.textContent).toBe('The pinned timecode is unavailable.');
  });

  it('starts a video with only its sound when asked, and shows it on request', async () => {
    player('video', { audioOnly: true, probe: () => Promise.resolve([{ id: 1, language: 'en', channels: 2, codec: 'aac', decodable: true, defaultTrack: true }]) });
    await flush();
    expect(screen.queryByRole('region', { name: 'Video player' })).toBeNull();
    fireEvent.click(within(screen.getByRole('region', { name: 'Media player' })).getByRole('button', { name: 'Show video' }));
    expect(screen.getByRole('region', { name: 'Video player' })).toBeTruthy();
  });

  it('names where captures from the video go, only while it can make them', async () => {
    player('video');
    await flush();
    expect(document.querySelector('.floating-media-panel .media-panel-destination')?.textContent).toBe('Add to Recordings');
    cleanup();
    player('video', { onCommand: undefined });
    await flush();
    expect(document.querySelector('.floating-media-panel .media-panel-destination')).toBeNull();
  });
});

describe('marks and ranges', () => {
  it('keeps a moment at the playhead as a highlight of the revision', async () => {
    const context = await playerAt('audio', 12.3456);
    fireEvent.click(button('Mark moment'));
    const [capture] = context.revision().mediaCaptures ?? [];
    expect(capture).toMatchObject({ label: 'Moment', locator: { kind: 'media', assetHash: HASH, startMs: 12346 } });
    expect(locatorLabel(capture!.locator)).toBe('0:12');
    expect(context.announce).toHaveBeenCalledWith('Saved to Highlights');
    expect([status(), statusRole()]).toEqual(['Saved to Highlights', null]);
    expect(Object.keys(context.document().objects)).toEqual(['tone']);
  });

  it('saves a range as a highlight, and extracts it as an excerpt card beside the source', async () => {
    const context = await playerAt('audio', 0);
    setRange(context, 5, 8.5);
    fireEvent.click(button('Save range'));
    expect(context.revision().mediaCaptures).toEqual([{ id: 'id-1', label: 'Range', locator: { kind: 'media', assetHash: HASH, startMs: 5000, endMs: 8500 } }]);

    fireEvent.click(button('Extract to board'));
    const card = Object.values(context.document().objects).find((object) => object.kind === 'excerpt')!;
    expect(card).toMatchObject({ title: 'Harbour tone · Range', role: 'Media excerpt', sourceId: 'tone', locator: '0:05–0:08', evidence: { mode: 'marker', selectedText: '' } });
    expect(context.document().placements.find((placement) => placement.objectId === card.id)).toMatchObject({ x: 352, y: 0, w: 340, h: 205 });
    expect(context.revision().mediaCaptures).toHaveLength(2);
    expect(context.announce).toHaveBeenLastCalledWith('Added to Recordings');
    expect(status()).toBe('Added to Recordings');
  });

  it('places nothing without a board to place on', async () => {
    const context = await playerAt('audio', 0, { destination: () => undefined });
    setRange(context, 5, 8);
    fireEvent.click(button('Extract to board'));
    expect(context.commit).not.toHaveBeenCalled();
    expect([status(), statusRole()]).toEqual(['Open an available board or section to place this capture.', 'alert']);
    expect(context.announce).not.toHaveBeenCalled();
    fireEvent.click(button('Save range'));
    expect(context.announce).toHaveBeenCalledWith('Saved to Highlights');
    expect([status(), statusRole()]).toEqual(['Saved to Highlights', null]);
  });

  it('hands a marked moment to the one who asked for it instead of keeping it', async () => {
    const onMoment = vi.fn();
    const context = await playerAt('audio', 12.5, { onMoment, markLabel: 'Use this timecode' });
    fireEvent.click(button('Use this timecode'));
    expect(onMoment).toHaveBeenCalledWith(12.5);
    expect(context.commit).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Mark moment' })).toBeNull();
  });

  it('without a way to change the document, the mark stays off and ranges are not offered', async () => {
    await playerAt('audio', 10, { onCommand: undefined });
    expect(button('Mark moment').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Save range' })).toBeNull();
  });
});

describe('stills', () => {
  it('places the frame the program took as an image card at the destination', async () => {
    const context = await playerAt('video', 83.042);
    context.media.fields.videoWidth = 640;
    context.captureStill.mockResolvedValue({ ms: 83042, hash: FRAME });
    fireEvent.click(button('Capture still'));
    await flush();
    expect(context.captureStill).toHaveBeenCalledWith(HASH, 'video/mp4', 83042000);
    const still = Object.values(context.document().objects).find((object) => object.kind === 'image')!;
    expect(still).toMatchObject({ role: 'Video still', mediaHash: FRAME, mediaType: 'image/png', filename: 'Frame 83042.png', locator: '1:23.042', title: 'Harbour tone · Still' });
    expect(context.document().placements.find((placement) => placement.objectId === still.id)).toMatchObject({ w: 460, h: 350 });
    expect(context.announce).toHaveBeenCalledWith('Added to Recordings');
    expect([status(), statusRole()]).toEqual(['Added to Recordings', null]);
  });

  it('asks for a board before taking a frame', async () => {
    const context = await playerAt('video', 10, { destination: () => undefined });
    context.media.fields.videoWidth = 640;
    fireEvent.click(button('Capture still'));
    await flush();
    expect(context.captureStill).not.toHaveBeenCalled();
    expect(document.querySelector('.audio-instrument .dock-message')?.textContent).toBe(NO_BOARD_FOR_STILL);
  });

  it('stores a frame drawn in the page, and says so when the section went away meanwhile', async () => {
    const section = { id: 'shelf', title: 'Shelf', x: 0, y: 300, w: 600, h: 400 };
    let document: WorkspaceDocument = { ...workspace('video'), sections: [section] };
    const revision = ownMember(document.sourceRevisions, 'rev-tone')!;
    let ids = 0;
    const upload = vi.fn(() => Promise.resolve({ hash: FRAME }));
    const host = {
      document: () => document,
      commit: (command: Command) => {
        const next = CommandReducer(document, command);
        const changed = next !== document;
        document = next;
        return changed;
      },
      newId: () => `still-${(ids += 1)}`,
      upload,
    };
    const file = new File([new Uint8Array(4)], 'Frame 1500.png', { type: 'image/png' });
    const place: MediaDestination = { boardId: currentBoardId(document), name: 'Recordings', point: { x: 0, y: 400 } };
    await expect(placeStill(host, revision, () => Promise.resolve({ file, ms: 1500 }), place)).resolves.toBe('Added to Recordings');
    expect(upload).toHaveBeenCalledWith(file);
    expect(Object.values(document.objects).filter((object) => object.mediaHash === FRAME)).toHaveLength(1);

    const inSection: MediaDestination = { ...place, name: 'Recordings / Shelf', sectionId: 'shelf', sectionIndex: 0 };
    const sectionRemoved = () => {
      document = { ...document, sections: [] };
      return Promise.resolve({ file, ms: 2500 });
    };
    await expect(placeStill(host, revision, sectionRemoved, inSection)).rejects.toBe(STILL_NOT_PLACED);
    await expect(placeStill(host, revision, () => Promise.resolve({ file, ms: 2500 }), inSection)).rejects.toBe(NO_BOARD_FOR_STILL);
    await expect(placeStill(host, revision, () => Promise.resolve({ ms: 3000 }), place)).rejects.toBe(STILL_NOT_PLACED);
    expect(Object.values(document.objects).filter((object) => object.mediaHash === FRAME)).toHaveLength(1);
  });
});

describe('the track played', () => {
  const tracks: AudioTrack[] = [
    { id: 1, language: 'en', channels: 2, codec: 'aac', decodable: false, defaultTrack: true },
    { id: 2, language: 'fr', channels: 2, codec: 'aac', decodable: true, defaultTrack: false },
    { id: 3, language: 'de', channels: 1, codec: 'aac', decodable: true, defaultTrack: false },
  ];

  it.each([
    { name: 'the default rule without a choice', chosen: undefined, opened: undefined, plays: 2 },
    { name: 'the track chosen in the track list', chosen: 3, opened: undefined, plays: 3 },
    { name: 'the default rule when the chosen track is gone', chosen: 9, opened: undefined, plays: 2 },
    { name: 'the track of the highlight it was opened at', chosen: undefined, opened: 3, plays: 3 },
    { name: 'the track list over the highlight', chosen: 2, opened: 3, plays: 2 },
    { name: 'the default rule when the highlight names a gone track', chosen: undefined, opened: 9, plays: 2 },
  ])('follows $name, and marks carry the track that plays', async ({ chosen, opened, plays }) => {
    const context = player('video', { probe: () => Promise.resolve(tracks), chosenTrack: () => chosen, ...(opened === undefined ? {} : { openedTrack: opened }) });
    const select = vi.spyOn(context.session, 'selectTrack').mockImplementation(async (_hash, id) => {
      context.session.publish({ ...context.session.snapshot(HASH), track: id });
      return true;
    });
    await flush();
    await act(async () => context.media.metadata(100));
    expect(select).toHaveBeenCalledWith(HASH, plays, expect.any(String), false, expect.any(AbortSignal));
    fireEvent.click(button('Mark moment'));
    expect(context.revision().mediaCaptures?.[0]?.locator.track).toBe(plays);
  });

  it('shows the notice when the track cannot be played', async () => {
    const context = player('video', { probe: () => Promise.resolve(tracks) });
    vi.spyOn(context.session, 'selectTrack').mockResolvedValue(false);
    await flush();
    await act(async () => context.media.metadata(100));
    expect(document.querySelector('.media-panel-track')?.textContent).toBe('This track is available for extraction and transcription. Playback uses the track selected by the system.');
  });

  it('offers no audio-only mode for a video without audio', async () => {
    player('video', { probe: () => Promise.resolve([]) });
    await flush();
    expect(button('Audio only').disabled).toBe(true);
  });
});
