import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { MediaItem } from '../media/mediaSession';
import { sessionDouble, type SessionDouble } from './sessionDouble';
import { VoiceNoteTransport } from './VoiceNoteTransport';

interface WaveCall {
  readonly args: unknown;
  resolve(answer: unknown): void;
  reject(failure: string): void;
}

const shell = vi.hoisted(() => ({ waves: [] as WaveCall[] }));
vi.mock('../shell/bridge', async (original) => ({
  ...(await original<typeof import('../shell/bridge')>()),
  isDesktopShell: () => true,
  invokeCommand: (command: string, args: unknown) =>
    command === 'audio_waveform' ? new Promise((resolve, reject) => shell.waves.push({ args, resolve, reject })) : Promise.reject(new Error(`unexpected ${command}`)),
}));

afterEach(() => {
  cleanup();
  shell.waves = [];
});

let notes = 0;
/** A note of its own per test, since the page keeps waveforms by recording. */
function note(): MediaItem {
  notes += 1;
  return { hash: notes.toString(16).padStart(64, 'a'), mime: 'audio/wav', title: 'Printer interview', objectId: `n${notes}` };
}

const OTHER: MediaItem = { hash: 'c'.repeat(64), mime: 'audio/wav', title: 'Card on the board', objectId: 'card' };

function show(double: SessionDouble, source: MediaItem, props: { transcriptDuration?: number; onOpen?: () => void } = {}) {
  render(<VoiceNoteTransport source={source} session={double.session} {...props} />);
  return screen.getByRole('region', { name: 'Playback' });
}

const seek = () => screen.getByRole<HTMLInputElement>('slider', { name: 'Seek recording' });
const barCount = (region: HTMLElement) => (region.querySelector('.waveform-bars path')?.getAttribute('d')?.match(/M/g) ?? []).length;

async function answerWave(answer: { peaks: number[]; seconds: number } | string) {
  await act(async () => {
    const call = shell.waves[shell.waves.length - 1];
    if (typeof answer === 'string') call?.reject(answer);
    else call?.resolve(answer);
    await Promise.resolve();
  });
}

describe('voice note playback', () => {
  test('the length comes from the session, else the waveform, else the transcript', async () => {
    const double = sessionDouble();
    const source = note();
    const region = show(double, source, { transcriptDuration: 61 });
    expect(shell.waves.map((call) => call.args)).toEqual([{ hash: source.hash }]);
    expect(screen.getByLabelText('Duration 01:01')).toBeTruthy();
    expect(barCount(region)).toBe(1);

    await answerWave({ peaks: Array.from({ length: 1024 }, (_, at) => (at % 2) / 2), seconds: 64.5 });
    expect(screen.getByLabelText('Duration 01:04')).toBeTruthy();
    expect(barCount(region)).toBe(128);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play recording' })));
    act(() => double.metadata(90));
    expect(screen.getByLabelText('Duration 01:30')).toBeTruthy();
  });

  test('a waveform that cannot be made leaves a flat line and no message', async () => {
    const region = show(sessionDouble(), note());
    await answerWave('Waveform unavailable for this audio format.');
    expect(barCount(region)).toBe(1);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByLabelText('Duration –:–')).toBeTruthy();
    expect(seek().disabled).toBe(true);
  });

  test('playing the note stops what the session played before, and the buttons follow the session', async () => {
    const double = sessionDouble();
    await double.session.toggle(OTHER);
    act(() => double.metadata(30));
    expect(double.session.snapshot(OTHER.hash).playing).toBe(true);

    const source = note();
    show(double, source);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play recording' })));
    expect(double.session.snapshot(OTHER.hash).playing).toBe(false);
    expect(double.source()).toContain(source.hash);
    act(() => {
      double.metadata(40);
      double.playTo(12.4);
    });
    expect(screen.getByLabelText('Position 00:12')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Pause recording' })));
    expect(double.session.snapshot(source.hash).playing).toBe(false);
    expect(screen.getByRole('button', { name: 'Play recording' })).toBeTruthy();
  });

  test('the seek slider loads a note that is not playing and moves it there', async () => {
    const double = sessionDouble();
    const source = note();
    show(double, source, { transcriptDuration: 50 });
    await act(async () => fireEvent.change(seek(), { target: { value: '20' } }));
    expect(double.source()).toContain(source.hash);
    act(() => double.metadata(50));
    expect(double.element.currentTime).toBe(20);
    expect(double.session.snapshot(source.hash).playing).toBe(false);
  });

  test('an excerpt bounds the slider until "Full recording" leaves it', async () => {
    const double = sessionDouble();
    const source = note();
    await double.session.open(source, 12, [10, 20]);
    act(() => double.metadata(60));
    show(double, source);
    expect([seek().min, seek().max, seek().value]).toEqual(['10', '20', '12']);
    fireEvent.click(screen.getByRole('button', { name: 'Full recording' }));
    expect([seek().min, seek().max]).toEqual(['0', '60']);
    expect(screen.queryByRole('button', { name: 'Full recording' })).toBeNull();
  });

  test('while a take records, the note neither plays nor seeks, and a playing note pauses', async () => {
    const double = sessionDouble();
    const source = note();
    const onOpen = vi.fn();
    show(double, source, { onOpen, transcriptDuration: 30 });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play recording' })));
    act(() => double.metadata(30));
    act(() => double.session.recordingChanged(true));
    expect(double.session.snapshot(source.hash).playing).toBe(false);
    const disabled = ['Play recording', 'Playback controls'].map((name) => screen.getByRole<HTMLButtonElement>('button', { name }).disabled);
    expect([...disabled, seek().disabled]).toEqual([true, true, true]);

    act(() => double.session.recordingChanged(false));
    fireEvent.click(screen.getByRole('button', { name: 'Playback controls' }));
    expect(onOpen).toHaveBeenCalledOnce();
  });

  test('a recording that fails to play shows the session error and cannot be pressed again', async () => {
    const double = sessionDouble();
    show(double, note());
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play recording' })));
    act(() => double.fail());
    expect(screen.getByRole('alert').textContent).toBe('This recording could not be played.');
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Play recording' }).disabled).toBe(true);
  });
});
