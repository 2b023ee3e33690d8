import { describe, expect, it } from 'vitest';
import { PLAY_FAILED, READ_FAILED, START_FAILED, storedVolume, type MediaItem } from './mediaSession';
import { deferred, setup } from './mediaTestSupport';

const A: MediaItem = { hash: 'a'.repeat(64), mime: 'audio/mp4', title: 'Heron calls', objectId: 'heron' };
const B: MediaItem = { hash: 'b'.repeat(64), mime: 'audio/mp4', title: 'Weir' };

describe('one recording at a time', () => {
  it('opening B while A plays pauses A, keeps its place, and resumes B where it was left', async () => {
    const { session, media, storage } = setup({ stored: { positions: { [B.hash]: 30 } } });
    await session.toggle(A);
    media.metadata(100);
    media.playTo(12);
    expect(session.snapshot(A.hash)).toMatchObject({ playing: true, position: 12, duration: 100, played: true });

    await session.open(B);
    expect(media.element.pause).toHaveBeenCalled();
    expect(storage.saved().positions[A.hash]).toBe(12);
    expect(session.snapshot(A.hash).hash).toBe('');
    expect(session.snapshot(B.hash)).toMatchObject({ loading: true, title: 'Weir' });

    media.metadata(60);
    expect(media.fields.currentTime).toBe(30);
    expect(session.snapshot(B.hash)).toMatchObject({ position: 30, duration: 60, loading: false });
  });

  it('drops the late read of a recording the user has already left', async () => {
    const slowA = deferred<ArrayBuffer>();
    const { session, media } = setup({ reads: { [A.hash]: slowA.promise } });
    const readyA = session.prepare(A);
    await session.prepare(B);
    const sourceOfB = media.element.getAttribute('src');
    slowA.resolve(new ArrayBuffer(2));
    expect(await readyA).toBe(false);
    expect(media.element.getAttribute('src')).toBe(sourceOfB);
    expect(session.snapshot(B.hash).hash).toBe(B.hash);
  });

  it('a play request overtaken by a pause never starts playback', async () => {
    const slowA = deferred<ArrayBuffer>();
    const { session, media } = setup({ reads: { [A.hash]: slowA.promise } });
    const playing = session.toggle(A);
    session.pause();
    slowA.resolve(new ArrayBuffer(2));
    await playing;
    expect(media.element.play).not.toHaveBeenCalled();
  });

  it('says why a recording cannot play', async () => {
    const { session, media } = setup({ reads: { [A.hash]: Promise.reject(new Error('not found')) } });
    expect(await session.prepare(A)).toBe(false);
    expect(session.snapshot(A.hash)).toMatchObject({ error: READ_FAILED, loading: false });

    await session.prepare(B);
    media.fail();
    expect(session.snapshot(B.hash).error).toBe(PLAY_FAILED);

    const C: MediaItem = { hash: 'c'.repeat(64), mime: 'audio/mp4' };
    media.refusePlay();
    await session.toggle(C);
    expect(session.snapshot(C.hash).error).toBe(START_FAILED);
  });
});

describe('where the source comes from', () => {
  it.each([
    { case: 'a WAV streams without being read', mime: 'audio/wav', read: 'ok', src: 'stream', reads: 0 },
    { case: 'a small MP4 is read whole into a blob', mime: 'video/mp4', read: 'ok', src: 'blob', reads: 1 },
    { case: 'an MP4 too large to read streams instead', mime: 'video/mp4', read: 'fail', src: 'stream', reads: 1 },
    { case: 'a PDF cannot be read as a recording', mime: 'application/pdf', read: 'fail', src: 'none', reads: 1 },
  ])('$case', async ({ mime, read, src, reads }) => {
    const item = { hash: 'd'.repeat(64), mime };
    const failing = read === 'fail' ? Promise.reject(new Error('too large')) : undefined;
    failing?.catch(() => undefined);
    const { session, media, readOriginal } = setup({
      streamed: new Set(['audio/wav', 'audio/mp4', 'video/mp4', 'video/quicktime']),
      ...(failing === undefined ? {} : { reads: { [item.hash]: failing } }),
    });
    expect(await session.prepare(item)).toBe(src !== 'none');
    expect(readOriginal).toHaveBeenCalledTimes(reads);
    const attribute = media.element.getAttribute('src') ?? 'none';
    expect(attribute.startsWith('http') ? 'stream' : attribute.startsWith('blob') ? 'blob' : 'none').toBe(src);
    expect(media.element.hasAttribute('crossorigin')).toBe(false);
    if (src === 'none') expect(session.snapshot(item.hash).error).toBe(READ_FAILED);
  });
});

describe('the saved playback record', () => {
  it('ignores a stored speed that is not offered and keeps a chosen one', async () => {
    const { session, media, storage } = setup({ stored: { positions: {}, rate: 3 } });
    await session.prepare(A);
    expect(session.snapshot(A.hash).rate).toBe(1);
    expect(media.fields.playbackRate).toBe(1);
    session.setRate(1.5);
    expect(storage.saved().rate).toBe(1.5);
    await session.prepare(B);
    expect(session.snapshot(B.hash).rate).toBe(1.5);
  });

  it.each([
    { stored: 0, volume: 0 },
    { stored: 'x', volume: 0 },
    { stored: undefined, volume: 1 },
    { stored: 1.7, volume: 1 },
  ])('a stored volume of $stored gives $volume', ({ stored, volume }) => {
    expect(storedVolume(stored)).toBe(volume);
    const { media } = setup({ stored: stored === undefined ? { positions: {} } : { positions: {}, volume: stored } });
    expect(media.fields.volume).toBe(volume);
  });

  it('treats unreadable JSON as empty', async () => {
    const { session } = setup({ stored: '{not json' });
    await session.prepare(A);
    expect(session.snapshot(A.hash).rate).toBe(1);
  });

  it('keeps the 100 most recently first-recorded positions; updating one does not move it', async () => {
    const { session, media, storage } = setup();
    const hashes = Array.from({ length: 101 }, (_, index) => index.toString(16).padStart(64, '0'));
    for (const hash of hashes) {
      await session.prepare({ hash, mime: 'audio/mp4' });
      media.metadata(50);
      session.seek(7);
      session.pause();
    }
    const kept = Object.keys(storage.saved().positions);
    expect(kept).toHaveLength(100);
    expect(kept).not.toContain(hashes[0]);
    expect(kept[0]).toBe(hashes[1]);

    await session.prepare({ hash: hashes[1] as string, mime: 'audio/mp4' });
    media.metadata(50);
    session.seek(9);
    session.pause();
    expect(Object.keys(storage.saved().positions)[0]).toBe(hashes[1]);
    expect(storage.saved().positions[hashes[1] as string]).toBe(9);

    await session.prepare(A);
    media.metadata(50);
    session.pause();
    expect(Object.keys(storage.saved().positions)).not.toContain(hashes[1]);
    expect(Object.keys(storage.saved().positions)).toContain(A.hash);
  });

  it('writes at most once every two seconds while playing, at once on pause', async () => {
    const { session, media, storage, advance } = setup();
    await session.toggle(A);
    media.metadata(100);
    media.playTo(5);
    const first = storage.saved().positions[A.hash];
    media.playTo(6);
    expect(storage.saved().positions[A.hash]).toBe(first);
    advance(2_001);
    media.playTo(7);
    expect(storage.saved().positions[A.hash]).toBe(7);
    media.fields.currentTime = 7.5;
    session.pause();
    expect(storage.saved().positions[A.hash]).toBe(7.5);
  });
});

describe('seeking, excerpts and loops', () => {
  it('keeps a seek asked before the duration is known until the metadata arrives', async () => {
    const { session, media } = setup();
    await session.prepare(A);
    session.seek(30);
    expect(media.fields.currentTime).toBe(0);
    media.metadata(90);
    expect(media.fields.currentTime).toBe(30);
    expect(session.snapshot(A.hash).position).toBe(30);
  });

  it('stops at the end of an excerpt and restarts it on the next play; with loop it jumps back', async () => {
    const { session, media } = setup();
    await session.open(A, 12, [10, 20]);
    media.metadata(100);
    expect(media.fields.currentTime).toBe(12);
    session.seek(3);
    expect(media.fields.currentTime).toBe(10);
    await session.toggle(A);
    media.playTo(20.02);
    expect(session.snapshot(A.hash)).toMatchObject({ playing: false, position: 20, previewEnded: true });
    await session.toggle(A);
    expect(media.fields.currentTime).toBe(10);
    expect(session.snapshot(A.hash)).toMatchObject({ playing: true, previewEnded: false });

    session.toggleLoop();
    media.playTo(20.01);
    expect(media.fields.currentTime).toBe(10);
    expect(session.snapshot(A.hash).playing).toBe(true);

    session.leaveExcerpt();
    expect(session.snapshot(A.hash).bounds).toBeUndefined();
    expect(session.snapshot(A.hash).loop).toBe(false);
  });

  it('loops an A–B range on the frame clock, and a lone A does nothing', async () => {
    const { session, media, runFrame } = setup();
    await session.toggle(A);
    media.metadata(100);
    media.playTo(5);
    session.setRange([5]);
    session.toggleLoop();
    media.fields.currentTime = 9;
    runFrame();
    expect(media.fields.currentTime).toBe(9);

    session.setRange([5, 8]);
    expect(session.snapshot(A.hash).loop).toBe(true);
    media.fields.currentTime = 8.01;
    runFrame();
    expect(media.fields.currentTime).toBe(5);
  });

  it('remembers a recording’s A–B range and loop when it comes back', async () => {
    const { session, media } = setup();
    await session.prepare(A);
    media.metadata(100);
    session.setRange([5, 8]);
    session.toggleLoop();
    await session.prepare(B);
    await session.prepare(A);
    expect(session.snapshot(A.hash)).toMatchObject({ range: [5, 8], loop: true });
  });
});

describe('voice recording', () => {
  it('pauses playback and keeps it paused until the recording ends', async () => {
    const { session, media } = setup();
    await session.toggle(A);
    session.recordingChanged(true);
    expect(media.fields.paused).toBe(true);
    await session.toggle(A);
    await session.open(B, undefined, undefined, true);
    expect(media.fields.paused).toBe(true);
    expect(session.snapshot(B.hash).hash).toBe('');
    expect(session.mini().hash).toBe('');
    session.recordingChanged(false);
    await session.toggle(A);
    expect(media.fields.paused).toBe(false);
  });
});

describe('players come and go', () => {
  it('an unmounted player gives the element back to the previous host, then the parking box, without pausing', async () => {
    const { session, media, parking } = setup();
    const reader = document.createElement('div');
    const panel = document.createElement('div');
    document.body.append(reader, panel);
    await session.toggle(A);
    const detachReader = session.attach(reader);
    const detachPanel = session.attach(panel);
    expect(media.element.parentNode).toBe(panel);
    detachPanel();
    expect(media.element.parentNode).toBe(reader);
    detachReader();
    expect(media.element.parentNode).toBe(parking);
    expect(media.fields.paused).toBe(false);
  });

  it('shows the mini player only while no visible player shows the playing recording', async () => {
    const { session } = setup();
    expect(session.mini().hash).toBe('');
    await session.toggle(A);
    expect(session.mini().hash).toBe(A.hash);
    session.visibility('panel', A.hash);
    expect(session.mini().hash).toBe('');
    session.visibility('panel', undefined);
    session.dismissMini();
    expect(session.mini().hash).toBe('');
  });
});

describe('captions', () => {
  const captions = { src: 'blob:captions-1', language: 'pt-br', label: 'Captions (pt-br)' };
  const tracks = (element: HTMLVideoElement) =>
    [...element.querySelectorAll('track')].map((track) => ({ kind: track.kind, src: track.getAttribute('src'), srclang: track.srclang, label: track.label, default: track.default }));

  it('are a track of the element only while their recording is the one loaded, and go with their disposer', async () => {
    const { session, media } = setup();
    const hide = session.showCaptions(A.hash, captions);
    expect(tracks(media.element)).toEqual([]);
    await session.prepare(A);
    expect(tracks(media.element)).toEqual([{ kind: 'captions', src: 'blob:captions-1', srclang: 'pt-br', label: 'Captions (pt-br)', default: true }]);
    await session.prepare(B);
    expect(tracks(media.element)).toEqual([]);
    await session.prepare(A);
    expect(tracks(media.element)).toHaveLength(1);
    hide();
    expect(tracks(media.element)).toEqual([]);
  });

  it('newer captions replace older ones, and the older disposer leaves the newer in place', async () => {
    const { session, media } = setup();
    await session.prepare(A);
    const hideOld = session.showCaptions(A.hash, captions);
    session.showCaptions(A.hash, { ...captions, src: 'blob:captions-2' });
    hideOld();
    expect(tracks(media.element).map((track) => track.src)).toEqual(['blob:captions-2']);
  });
});

describe('stills', () => {
  it('asks the program for the frame right after a seek, and refuses before a frame is decoded', async () => {
    const { session, media, captureStill } = setup();
    await session.prepare({ hash: A.hash, mime: 'video/mp4' });
    await expect(session.still(A.hash, 'video/mp4')).rejects.toThrow('Wait for a decoded frame and try again.');
    media.metadata(10);
    media.fields.videoWidth = 320;
    media.fields.videoHeight = 240;
    media.fields.currentTime = 4.2500004;
    media.element.dispatchEvent(new Event('seeking'));
    await expect(session.still(A.hash, 'video/mp4')).resolves.toMatchObject({ hash: 'still' });
    expect(captureStill).toHaveBeenCalledWith(A.hash, 'video/mp4', 4_250_000);
  });
});
