import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { WaveformRequests, useWaveform, waveformKey, type Waveform } from './useWaveform';

interface Deferred {
  readonly command: string;
  readonly args: Record<string, unknown>;
  resolve(answer: unknown): void;
  reject(failure: string): void;
}

const shell = vi.hoisted(() => ({ desktop: true, pending: [] as Deferred[] }));
vi.mock('../shell/bridge', async (original) => ({
  ...(await original<typeof import('../shell/bridge')>()),
  isDesktopShell: () => shell.desktop,
  invokeCommand: (command: string, args: Record<string, unknown>) =>
    new Promise((resolve, reject) => {
      shell.pending.push({ command, args, resolve, reject });
    }),
}));

afterEach(() => {
  cleanup();
  shell.desktop = true;
  shell.pending = [];
});

const WAVE: Waveform = { peaks: [0.1, 0.5, 1], seconds: 2.5 };
const hash = (n: number) => n.toString(16).padStart(64, '0');

/** Settles a request and lets the page see it. */
async function settle(request: Deferred, outcome: { answer: unknown } | { failure: string }): Promise<void> {
  await act(async () => {
    if ('answer' in outcome) request.resolve(outcome.answer);
    else request.reject(outcome.failure);
    await Promise.resolve();
  });
}

describe('waveform requests', () => {
  test('one native call per key: a recording, and each track of a video on its own', async () => {
    const requests = new WaveformRequests();
    const first = requests.request(hash(1));
    expect(requests.request(hash(1))).toBe(first);
    requests.request(hash(1), 2, 'video/mp4');
    requests.request(hash(1), 2, 'video/mp4');
    expect(shell.pending.map((call) => [call.command, call.args])).toEqual([
      ['audio_waveform', { hash: hash(1) }],
      ['audio_waveform', { hash: hash(1), track: 2, mime: 'video/mp4' }],
    ]);
    expect([waveformKey(hash(1)), waveformKey(hash(1), 0)]).toEqual([hash(1), `${hash(1)}:0`]);
  });

  test('the key past the limit evicts the oldest, which is then fetched again', () => {
    const calls: string[] = [];
    const requests = new WaveformRequests(async (at) => {
      calls.push(at);
      return WAVE;
    }, 3);
    for (const n of [1, 2, 3, 1, 4]) requests.request(hash(n));
    expect(calls).toEqual([hash(1), hash(2), hash(3), hash(4)]);
    requests.request(hash(2));
    requests.request(hash(1));
    expect(calls).toEqual([hash(1), hash(2), hash(3), hash(4), hash(1)]);
  });

  test('a failure is remembered until evicted, and a malformed answer is a failure', async () => {
    const requests = new WaveformRequests(undefined, 2);
    const failed = requests.request(hash(1));
    shell.pending[0]?.reject('Waveform unavailable for this audio format.');
    await expect(failed).rejects.toBe('Waveform unavailable for this audio format.');
    await expect(requests.request(hash(1))).rejects.toBe('Waveform unavailable for this audio format.');
    expect(shell.pending).toHaveLength(1);

    const malformed = requests.request(hash(2));
    shell.pending[1]?.resolve({ peaks: ['loud'], seconds: 1 });
    await expect(malformed).rejects.toThrow('malformed');

    requests.request(hash(3));
    requests.request(hash(1));
    expect(shell.pending.map((call) => call.args.hash)).toEqual([hash(1), hash(2), hash(3), hash(1)]);
  });
});

describe('useWaveform', () => {
  test('nothing while the request runs, then the waveform, or the failure', async () => {
    const requests = new WaveformRequests();
    const { result, rerender } = renderHook(({ at }: { at: string }) => useWaveform(at, true, undefined, undefined, requests), { initialProps: { at: hash(1) } });
    expect(result.current).toBeUndefined();
    await settle(shell.pending[0]!, { answer: WAVE });
    expect(result.current).toEqual({ key: hash(1), data: WAVE });

    rerender({ at: hash(2) });
    expect(result.current).toBeUndefined();
    await settle(shell.pending[1]!, { failure: 'The managed original is unavailable.' });
    expect(result.current).toEqual({ key: hash(2), failed: true });

    rerender({ at: hash(1) });
    await act(async () => {
      await Promise.resolve();
    });
    expect(result.current).toEqual({ key: hash(1), data: WAVE });
    expect(shell.pending).toHaveLength(2);
  });

  test('an answer for a recording the view has left is dropped', async () => {
    const requests = new WaveformRequests();
    const { result, rerender } = renderHook(({ at }: { at: string }) => useWaveform(at, true, undefined, undefined, requests), { initialProps: { at: hash(1) } });
    rerender({ at: hash(2) });
    await settle(shell.pending[0]!, { answer: WAVE });
    expect(result.current).toBeUndefined();
    await settle(shell.pending[1]!, { answer: { peaks: [], seconds: 0 } });
    expect(result.current).toEqual({ key: hash(2), data: { peaks: [], seconds: 0 } });
  });

  test('an unmounted view takes no answer', async () => {
    const requests = new WaveformRequests();
    const errors = vi.spyOn(console, 'error');
    const { unmount } = renderHook(() => useWaveform(hash(1), true, undefined, undefined, requests));
    unmount();
    await settle(shell.pending[0]!, { answer: WAVE });
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  test.each([
    { case: 'disabled', enabled: false, desktop: true, at: hash(1) },
    { case: 'outside the desktop shell', enabled: true, desktop: false, at: hash(1) },
    { case: 'without a hash', enabled: true, desktop: true, at: '' },
  ])('asks nothing when $case', ({ enabled, desktop, at }) => {
    shell.desktop = desktop;
    const { result } = renderHook(() => useWaveform(at, enabled, undefined, undefined, new WaveformRequests()));
    expect(result.current).toBeUndefined();
    expect(shell.pending).toHaveLength(0);
  });

  test('a view enabled later starts the request then', async () => {
    const requests = new WaveformRequests();
    const { result, rerender } = renderHook(({ on }: { on: boolean }) => useWaveform(hash(1), on, 1, 'video/mp4', requests), { initialProps: { on: false } });
    expect(shell.pending).toHaveLength(0);
    rerender({ on: true });
    expect(shell.pending[0]?.args).toEqual({ hash: hash(1), track: 1, mime: 'video/mp4' });
    await settle(shell.pending[0]!, { answer: WAVE });
    expect(result.current).toEqual({ key: `${hash(1)}:1`, data: WAVE });
  });
});
