import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, driveMedia, setup } from '../../../media/mediaTestSupport';
import type { OriginalReads } from '../../../media/originalSource';
import { TIMECODE_UNAVAILABLE } from '../../../media/transports';
import { FORMAT_UNPLAYABLE, ORIGINAL_UNREADABLE, SourcePlayback, type SourcePlaybackProps } from './SourcePlayback';

// Posters come from the media library only inside the program.
vi.mock('../../../media/storedImage', () => ({
  useStoredImage: (_original: string | undefined, preview: string | undefined) => (preview === undefined ? undefined : { preview, src: `data:image/png;poster-${preview}`, missing: false }),
}));

const HASH = 'd'.repeat(64);
const STREAM = `http://127.0.0.1:9/token/${HASH}`;

let made: string[];
let revoked: string[];

beforeEach(() => {
  made = [];
  revoked = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:${(blob as Blob).type}#${made.length + 1}`;
    made.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function reads({ streamed = false, read = () => Promise.resolve(new ArrayBuffer(4)) }: { streamed?: boolean; read?: () => Promise<ArrayBuffer> } = {}): OriginalReads & { read: ReturnType<typeof vi.fn> } {
  return { streamUrl: () => (streamed ? STREAM : undefined), read: vi.fn(read) };
}

/** The reader's playback of a 20 s recording, with the element driven by hand once it is drawn. */
async function playback(props: Partial<SourcePlaybackProps> = {}) {
  const context = setup();
  const onMark = vi.fn();
  const mediaRef = { current: null as HTMLMediaElement | null };
  const view = render(
    <SourcePlayback
      hash={HASH}
      mime="video/mp4"
      video
      label="Harbour"
      mediaRef={mediaRef}
      mark={{ label: 'Save timecode', onMark }}
      session={context.session}
      reads={reads()}
      {...props}
    />,
  );
  await act(async () => {});
  const element = view.container.querySelector('video, audio') as HTMLMediaElement | null;
  return { ...context, view, onMark, element, media: element === null ? undefined : driveMedia(element) };
}

const mark = () => screen.getByRole('button', { name: 'Save timecode' }) as HTMLButtonElement;
const alert = () => screen.queryByRole('alert')?.textContent;

describe('where the source playback gets its recording', () => {
  it.each([
    ['a type the program streams', { streamed: true }, STREAM, 0],
    ['any other type, read whole into the page', { streamed: false }, 'blob:video/mp4#1', 1],
  ])('plays %s', async (_case, options, src, readCalls) => {
    const originals = reads(options);
    const { element } = await playback({ reads: originals });
    expect(element?.getAttribute('src')).toBe(src);
    expect(originals.read).toHaveBeenCalledTimes(readCalls);
    expect(mark().disabled).toBe(false);
  });

  it('shows a video inline with its poster and captions', async () => {
    const { element } = await playback({ posterHash: 'p'.repeat(64), captions: { language: 'en', cues: [{ startMs: 0, endMs: 1000, text: 'Gulls' }] } });
    expect(element?.tagName).toBe('VIDEO');
    expect(element?.hasAttribute('playsinline')).toBe(true);
    expect(element?.getAttribute('poster')).toBe(`data:image/png;poster-${'p'.repeat(64)}`);
    expect(element?.querySelector('track')?.getAttribute('label')).toBe('Captions (en)');
  });

  it('releases the read original when the view goes, and makes none for a read that ends after it went', async () => {
    const { view } = await playback({ mime: 'audio/mpeg', video: false });
    expect(made).toEqual(['blob:audio/mpeg#1']);
    view.unmount();
    expect(revoked).toEqual(['blob:audio/mpeg#1']);

    const late = deferred<ArrayBuffer>();
    const second = await playback({ reads: reads({ read: () => late.promise }) });
    second.view.unmount();
    await act(async () => late.resolve(new ArrayBuffer(4)));
    expect(made).toEqual(['blob:audio/mpeg#1']);
  });
});

describe('what the source playback reports', () => {
  it.each([
    ['a read failure', { reads: reads({ read: () => Promise.reject(new Error('missing')) }) }, undefined, ORIGINAL_UNREADABLE, true],
    ['a target past the end', { target: 30 }, (media: ReturnType<typeof driveMedia>) => media.metadata(20), TIMECODE_UNAVAILABLE, false],
    ['a format the device cannot play', {}, (media: ReturnType<typeof driveMedia>) => media.fail(), FORMAT_UNPLAYABLE, true],
  ])('shows %s', async (_case, props, happen, text, markDisabled) => {
    const context = await playback(props);
    if (happen !== undefined && context.media !== undefined) act(() => void happen(context.media as ReturnType<typeof driveMedia>));
    expect(alert()).toBe(text);
    expect(mark().disabled).toBe(markDisabled);
  });

  it('seeks to a target within the recording once its length is known, and marks the time it plays at', async () => {
    const context = await playback({ target: 12.5 });
    expect(context.media?.fields.currentTime).toBe(0);
    act(() => context.media?.metadata(20));
    expect(context.media?.fields.currentTime).toBe(12.5);
    expect(alert()).toBeUndefined();
    act(() => context.media?.playTo(14.25));
    fireEvent.click(mark());
    expect(context.onMark).toHaveBeenCalledWith(14.25);
  });
});

describe('the source playback beside the shared session and the recorder', () => {
  it('stops the shared session when it starts, but stops itself while a voice note records', async () => {
    const context = await playback();
    const pauseSession = vi.spyOn(context.session, 'pause');
    act(() => void context.element?.play());
    expect(pauseSession).toHaveBeenCalledTimes(1);
    expect(context.media?.fields.paused).toBe(false);

    act(() => context.element?.pause());
    act(() => context.session.recordingChanged(true));
    pauseSession.mockClear();
    act(() => void context.element?.play());
    expect(context.media?.fields.paused).toBe(true);
    expect(pauseSession).not.toHaveBeenCalled();
  });

  it('stops when a voice recording starts while it plays', async () => {
    const context = await playback();
    act(() => void context.element?.play());
    act(() => context.session.recordingChanged(true));
    expect(context.media?.fields.paused).toBe(true);
  });
});
