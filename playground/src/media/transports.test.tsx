import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MediaItem } from './mediaSession';
import { setup } from './mediaTestSupport';
import { AudioCardMedia, AudioInstrument, DockPlayback, MiniPlayer, ReaderMediaTransport } from './transports';
import type { WaveformHook } from './transportParts';

afterEach(cleanup);

const A: MediaItem = { hash: 'a'.repeat(64), mime: 'audio/mp4', title: 'Heron calls', objectId: 'heron' };
const B: MediaItem = { hash: 'b'.repeat(64), mime: 'audio/mp4', title: 'Weir', objectId: 'weir' };

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const flush = () => act(async () => {});

/** A session with A loaded, its duration known and the playhead at `at`. */
async function loadedAt(at: number, duration = 100) {
  const context = setup();
  await context.session.prepare(A);
  context.media.metadata(duration);
  context.session.seek(at);
  return context;
}

describe('the card strip', () => {
  it('is one session with the reader: playing the card stops the reader and the reader stops the card', async () => {
    const { session, media } = setup();
    render(
      <>
        <ReaderMediaTransport source={B} session={session} />
        <AudioCardMedia hash={A.hash} mime={A.mime} title={A.title} objectId={A.objectId} session={session} />
      </>,
    );
    fireEvent.click(button('Play'));
    await flush();
    media.metadata(60);
    expect(button('Pause')).toBeTruthy();

    fireEvent.click(button('Play media'));
    await flush();
    media.metadata(100);
    expect(session.snapshot(A.hash).playing).toBe(true);
    expect(button('Pause media')).toBeTruthy();
    expect(button('Play')).toBeTruthy();

    fireEvent.click(button('Play'));
    await flush();
    media.metadata(60);
    expect(session.snapshot(B.hash).playing).toBe(true);
    expect(button('Play media')).toBeTruthy();
  });

  it('leaves an excerpt set elsewhere and plays on from where the playhead is', async () => {
    const { session, media } = setup();
    await session.open(A, 12, [10, 20]);
    media.metadata(100);
    expect(session.snapshot(A.hash).bounds).toEqual([10, 20]);
    const onActivate = vi.fn();
    render(<AudioCardMedia hash={A.hash} mime={A.mime} session={session} onActivate={onActivate} />);
    fireEvent.click(button('Play media'));
    await flush();
    expect(onActivate).toHaveBeenCalledOnce();
    expect(session.snapshot(A.hash)).toMatchObject({ playing: true, position: 12 });
    expect(session.snapshot(A.hash).bounds).toBeUndefined();
  });

  it('says so when the recording it plays cannot be decoded, instead of resting at the start', async () => {
    const { session, media } = setup();
    const waveform: WaveformHook = (hash) => ({ key: hash, data: { peaks: [0.4], seconds: 65 } });
    render(<AudioCardMedia hash={A.hash} mime={A.mime} session={session} useWaveform={waveform} />);
    fireEvent.click(button('Play media'));
    await flush();
    await act(async () => media.fail());
    expect(screen.getByRole('status').textContent).toBe('This recording could not be played.');
    expect(screen.queryByText('00:00')).toBeNull();
  });

  it('keeps presses and keys from reaching the board', () => {
    const { session } = setup();
    const board = { pointerdown: vi.fn(), click: vi.fn(), keydown: vi.fn() };
    render(
      <div onPointerDown={board.pointerdown} onClick={board.click} onKeyDown={board.keydown}>
        <AudioCardMedia hash={A.hash} mime={A.mime} session={session} />
      </div>,
    );
    const strip = document.querySelector('.audio-card-media')!;
    expect(strip.classList.contains('nodrag') && strip.classList.contains('nopan')).toBe(true);
    fireEvent.pointerDown(button('Play media'));
    fireEvent.keyDown(button('Open player'), { key: 'Enter' });
    fireEvent.click(button('Open player'));
    expect(board.pointerdown).not.toHaveBeenCalled();
    expect(board.keydown).not.toHaveBeenCalled();
    expect(board.click).not.toHaveBeenCalled();
  });

  it('shows the length from the waveform until loaded, then the position, and seeks by loading', async () => {
    const { session, media } = setup();
    const waveform: WaveformHook = (hash, enabled) => (enabled ? { key: hash, data: { peaks: [0.2, 0.9], seconds: 65 } } : undefined);
    render(<AudioCardMedia hash={A.hash} mime={A.mime} session={session} useWaveform={waveform} />);
    expect(screen.getByLabelText('Duration 01:05').textContent).toBe('01:05');
    fireEvent.change(screen.getByRole('slider', { name: 'Seek media' }), { target: { value: '30' } });
    await flush();
    await act(async () => media.metadata(65));
    expect(session.snapshot(A.hash).position).toBe(30);
    expect(screen.getByLabelText('Playback position 00:30 of 01:05')).toBeTruthy();
    expect(screen.getByRole('slider', { name: 'Seek media' }).getAttribute('aria-valuetext')).toBe('00:30 of 01:05');
  });

  it('keeps the wave and time in place before the length is known, so Player stays where a click is aimed as playback starts', async () => {
    const { session, media } = setup();
    const noWaveform: WaveformHook = () => undefined;
    render(<AudioCardMedia hash={A.hash} mime={A.mime} session={session} useWaveform={noWaveform} />);
    const slots = () => [...document.querySelector('.audio-card-media')!.children].map((slot) => `${slot.tagName}.${slot.classList[0] ?? ''}`);
    const unknown = slots();

    fireEvent.click(button('Play media'));
    await flush();
    expect(button('Pause media')).toBeTruthy();
    expect(slots()).toEqual(unknown);
    await act(async () => media.metadata(60));
    expect(screen.getByRole('slider', { name: 'Seek media' })).toBeTruthy();
    expect(slots()).toEqual(unknown);
  });

  it('asks for the waveform only once the strip has been on screen', () => {
    const observers: { callback: IntersectionObserverCallback }[] = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: IntersectionObserverCallback) {
          observers.push({ callback });
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      const { session } = setup();
      const waveform = vi.fn<WaveformHook>(() => undefined);
      render(<AudioCardMedia hash={A.hash} mime={A.mime} session={session} useWaveform={waveform} />);
      expect(waveform.mock.calls.every(([, enabled]) => !enabled)).toBe(true);
      act(() => observers[0]!.callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
      expect(waveform).toHaveBeenLastCalledWith(A.hash, true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('turns its buttons off while a voice note records', () => {
    const { session } = setup();
    session.recordingChanged(true);
    render(<AudioCardMedia hash={A.hash} mime={A.mime} session={session} />);
    expect(button('Play media').disabled).toBe(true);
    expect(button('Open player').disabled).toBe(true);
  });

  it('on a video card offers the video and its length once known', async () => {
    const { session, media } = setup();
    const onOpen = vi.fn();
    render(<AudioCardMedia hash={A.hash} mime="video/mp4" video session={session} onOpen={onOpen} />);
    expect(document.querySelector('.compact-media')?.textContent).toBe('Open video');
    await session.prepare({ hash: A.hash, mime: 'video/mp4' });
    await act(async () => media.metadata(125));
    expect(document.querySelector('.compact-media .audio-card-time')?.textContent).toBe('02:05');
    fireEvent.click(button('Open video'));
    expect(onOpen).toHaveBeenCalledOnce();
  });
});

type Session = ReturnType<typeof setup>['session'];
interface Opening {
  readonly target?: number;
  readonly bounds?: readonly [number, number];
}
const DOCK = (session: Session, opening: Opening = {}) => <DockPlayback hash={A.hash} mime={A.mime} session={session} {...opening} />;
const INSTRUMENT = (session: Session, opening: Opening = {}) => <AudioInstrument hash={A.hash} mime={A.mime} session={session} {...opening} />;

describe.each([
  { name: 'the dock transport', draw: DOCK },
  { name: 'the floating transport', draw: INSTRUMENT },
])('$name', ({ draw }) => {
  it.each([
    { at: 12, press: 'Back 5 seconds', lands: 10 },
    { at: 18, press: 'Forward 5 seconds', lands: 20 },
    { at: 15, press: 'Forward 5 seconds', lands: 20 },
  ])('with an excerpt [10, 20], $press at $at lands at $lands', async ({ at, press, lands }) => {
    const { session, media } = setup();
    render(draw(session, { target: at, bounds: [10, 20] }));
    await flush();
    await act(async () => media.metadata(100));
    fireEvent.click(button(press));
    expect(session.snapshot(A.hash).position).toBe(lands);
  });

  it('sets A and B only in order, and loops only a complete range', async () => {
    const { session } = await loadedAt(5);
    render(draw(session));
    await flush();
    fireEvent.click(document.querySelector('details summary')!);
    expect(button('Set B').disabled).toBe(true);
    expect(button('Loop').disabled).toBe(true);
    fireEvent.click(button('Set A'));
    act(() => session.seek(3));
    expect(button('Set B').disabled).toBe(true);
    act(() => session.seek(8));
    fireEvent.click(button('Set B'));
    expect(session.snapshot(A.hash).range).toEqual([5, 8]);
    fireEvent.click(button('Loop'));
    expect(session.snapshot(A.hash).loop).toBe(true);
  });
});

describe('the reader transport', () => {
  /** The transport's slots by class: what the layout places, whatever each one holds at the moment. */
  const slots = () => [...document.querySelectorAll('.reader-media-transport :is(button, span, input)')].map((slot) => slot.className);

  it('keeps every slot of its row in place from unloaded through playing, paused and ended, filling them as the recording loads', async () => {
    const { session, media } = setup();
    render(<ReaderMediaTransport source={{ hash: A.hash, mime: 'video/mp4' }} video session={session} onOpen={() => undefined} />);
    fireEvent.click(button('Show video'));
    const unloaded = slots();
    expect(screen.queryByRole('slider', { name: 'Seek source' })).toBeNull();

    fireEvent.click(button('Play'));
    await flush();
    expect(slots()).toEqual(unloaded);
    await act(async () => media.metadata(3));
    expect(button('Pause')).toBeTruthy();
    expect(document.querySelector('.reader-media-time')?.textContent).toBe('00:00 / 00:03');
    expect(screen.getByRole('slider', { name: 'Seek source' })).toBeTruthy();
    expect(slots()).toEqual(unloaded);

    fireEvent.click(button('Pause'));
    expect(slots()).toEqual(unloaded);
    fireEvent.click(button('Play'));
    await flush();
    await act(async () => {
      media.fields.currentTime = 3;
      media.fields.paused = true;
      media.fields.ended = true;
      media.element.dispatchEvent(new Event('ended'));
    });
    expect(button('Play')).toBeTruthy();
    expect(document.querySelector('.reader-media-time')?.textContent).toBe('00:03 / 00:03');
    expect(slots()).toEqual(unloaded);
    expect(document.querySelector('.video-monitor video')).toBe(media.element);
  });
});

describe('the dock transport', () => {
  it.each([
    { name: 'without a hash', props: { hash: undefined }, shown: 'The original media is unavailable.' },
    { name: 'with a target past the end', props: { target: 200 }, shown: 'The pinned timecode is unavailable.' },
    { name: 'with a failed waveform', props: { useWaveform: ((hash: string) => ({ key: hash, failed: true })) as WaveformHook }, shown: 'Waveform unavailable for this format.' },
  ])('says so $name', async ({ props, shown }) => {
    const { session, media } = setup();
    render(<DockPlayback hash={A.hash} mime={A.mime} session={session} {...props} />);
    await flush();
    await act(async () => media.metadata(100));
    expect(document.querySelector('.dock-message')?.textContent).toBe(shown);
  });

  it('shows the session error before the other notices', async () => {
    const { session, media } = setup();
    render(<DockPlayback hash={A.hash} mime={A.mime} target={200} session={session} useWaveform={(hash) => ({ key: hash, failed: true })} />);
    await flush();
    await act(async () => media.fail());
    expect(document.querySelector('.dock-message')?.textContent).toBe('This recording could not be played.');
  });

  it('leaves a playing recording alone when opened plainly, and pauses it at a target', async () => {
    const { session, media } = setup();
    await session.toggle(A);
    media.metadata(100);
    media.playTo(40);
    const { rerender } = render(<DockPlayback hash={A.hash} mime={A.mime} session={session} />);
    await flush();
    expect(session.snapshot(A.hash)).toMatchObject({ playing: true, position: 40 });
    rerender(<DockPlayback hash={A.hash} mime={A.mime} target={12} session={session} />);
    await flush();
    expect(session.snapshot(A.hash)).toMatchObject({ playing: false, position: 12 });
  });

  it('says when the asked-for audio track cannot be played', async () => {
    const { session, media } = setup();
    const select = vi.spyOn(session, 'selectTrack').mockResolvedValue(false);
    render(<DockPlayback hash={A.hash} mime="video/mp4" track={{ id: 2, language: 'fr', defaultTrack: false }} session={session} />);
    await flush();
    await act(async () => media.metadata(100));
    expect(select).toHaveBeenCalledWith(A.hash, 2, 'fr', false, expect.any(AbortSignal));
    expect(document.querySelector('.dock-message')?.textContent).toBe('Playback uses the audio track selected by the system.');
  });
});

describe('the floating transport', () => {
  it('keeps the mini player away while it shows the recording', async () => {
    const { session, media } = setup();
    await session.toggle(A);
    media.metadata(100);
    const { unmount } = render(<AudioInstrument hash={A.hash} mime={A.mime} session={session} />);
    await flush();
    expect(session.mini().hash).toBe('');
    unmount();
    expect(session.mini().hash).toBe(A.hash);
  });

  it('shows a failed still as the error name and message', async () => {
    const { session, media } = setup();
    const video = { hash: A.hash, mime: 'video/mp4' };
    render(<AudioInstrument {...video} video session={session} onStill={(take) => take()} />);
    await flush();
    await act(async () => media.metadata(100));
    fireEvent.click(button('Capture still'));
    await flush();
    expect(document.querySelector('.dock-message')?.textContent).toBe('Error: Wait for a decoded frame and try again.');
    expect(document.querySelector('.video-monitor video')).toBe(media.element);
  });

  it('turns the Jog control into seeks from the playhead', async () => {
    const { session } = await loadedAt(10);
    render(<AudioInstrument hash={A.hash} mime={A.mime} session={session} />);
    await flush();
    const jog = button('Jog seek');
    for (let press = 0; press < 4; press += 1) fireEvent.keyDown(jog, { key: 'ArrowRight' });
    expect(session.snapshot(A.hash).position).toBe(11);
    fireEvent.keyDown(jog, { key: 'ArrowLeft', shiftKey: true });
    expect(session.snapshot(A.hash).position).toBe(10);
  });
});

describe('the mini player', () => {
  it('pauses and resumes the recording that played, opens its player and can be dismissed', async () => {
    const { session, media } = setup();
    await session.toggle(A);
    media.metadata(100);
    const onOpen = vi.fn();
    render(<MiniPlayer isVoiceNote={() => false} onOpen={onOpen} session={session} />);
    expect(screen.getByRole('region', { name: 'Mini player' }).textContent).toContain('Heron calls');
    fireEvent.click(button('Pause'));
    expect(media.element.paused).toBe(true);
    fireEvent.click(button('Resume'));
    await flush();
    expect(media.element.paused).toBe(false);
    fireEvent.click(button('Open player'));
    expect(onOpen).toHaveBeenCalledWith('heron', A.hash);
    fireEvent.click(button('Dismiss mini player'));
    expect(media.element.paused).toBe(true);
    expect(screen.queryByRole('region', { name: 'Mini player' })).toBeNull();
  });

  it('stays away for a voice note', async () => {
    const { session, media } = setup();
    await session.toggle(A);
    media.metadata(100);
    render(<MiniPlayer isVoiceNote={(id) => id === 'heron'} onOpen={() => undefined} session={session} />);
    expect(screen.queryByRole('region', { name: 'Mini player' })).toBeNull();
  });
});
