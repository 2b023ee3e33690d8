// @vitest-environment node
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { FinalizedTake, VoiceDestination, VoiceStatus } from './voiceCore';
import { VoiceSessionController, type SessionHost, type VoiceCalls } from './voiceSession';

const ID = 'take-1';
const DESTINATION: VoiceDestination = {
  id: ID,
  boardId: 'board',
  name: 'Board',
  placement: { id: 'p', objectId: ID, x: 0, y: 0, w: 315, h: 145, rotation: 0 },
};
const TAKE: FinalizedTake = { id: ID, hash: 'h', mime: 'audio/wav', interrupted: false, destination: DESTINATION, autoTranscribe: null };
const STILL_ON_COMPUTER = 'The take is still on this computer. the media library is unavailable';

function status(overrides: Partial<VoiceStatus> = {}): VoiceStatus {
  return { id: ID, seconds: 1, peak: 0.5, interruption: null, paused: false, ...overrides };
}

function fakeCalls(): VoiceCalls & { [name: string]: ReturnType<typeof vi.fn> } {
  return {
    start: vi.fn(async () => null),
    status: vi.fn(async () => status()),
    pause: vi.fn(async () => null),
    stop: vi.fn(async () => TAKE),
    discard: vi.fn(async () => null),
    acknowledge: vi.fn(async () => null),
  };
}

function fakeHost(): SessionHost & { autoOn: boolean; recording: boolean[]; reports: string[]; commits: FinalizedTake[] } {
  const host = {
    autoOn: false,
    recording: [] as boolean[],
    reports: [] as string[],
    commits: [] as FinalizedTake[],
    auto: () => host.autoOn,
    flush: vi.fn(async () => undefined),
    commit: vi.fn(async (take: FinalizedTake) => {
      host.commits.push(take);
    }),
    remove: vi.fn(),
    dropped: vi.fn(async () => undefined),
    report: (text: string) => host.reports.push(text),
    recordingChanged: (recording: boolean) => host.recording.push(recording),
  };
  return host;
}

async function recording(calls = fakeCalls(), host = fakeHost()) {
  const controller = new VoiceSessionController(calls, host);
  await controller.start(DESTINATION, null);
  expect(controller.snapshot().session?.state).toBe('recording');
  return { controller, calls, host };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('starting a take', () => {
  test('busy is raised before the first await, and the destination travels to native code', async () => {
    const calls = fakeCalls();
    const controller = new VoiceSessionController(calls, fakeHost());
    const started = controller.start(DESTINATION, 'mic-2');
    expect(controller.busy).toBe(true);
    expect(controller.snapshot().session?.state).toBe('starting');
    void controller.start(DESTINATION, null);
    await started;
    expect(calls.start).toHaveBeenCalledTimes(1);
    expect(calls.start).toHaveBeenCalledWith(ID, 'mic-2', DESTINATION);
  });

  test.each([
    ['the destination check', 'flush', 'The recording destination is unavailable.'],
    ['native code', 'start', 'Mivora already has an active recorder.'],
  ])('a refusal by %s ends the session and shows its text', async (_, where, text) => {
    const calls = fakeCalls();
    const host = fakeHost();
    const failing = vi.fn(async () => {
      throw text;
    });
    if (where === 'flush') host.flush = failing;
    else calls.start = failing;
    const controller = new VoiceSessionController(calls, host);
    await controller.start(DESTINATION, null);
    expect(controller.snapshot()).toMatchObject({ busy: false, session: undefined, failure: { id: ID, text } });
    if (where === 'flush') expect(calls.start).not.toHaveBeenCalled();
    expect(host.recording.at(-1) ?? false).toBe(false);
  });
});

describe('the status poll', () => {
  test('keeps only this take\'s answers and never overlaps itself', async () => {
    const calls = fakeCalls();
    let answer: (value: VoiceStatus | null) => void = () => undefined;
    calls.status = vi.fn(() => new Promise<VoiceStatus | null>((resolve) => (answer = resolve)));
    const { controller } = await recording(calls);

    await vi.advanceTimersByTimeAsync(350);
    expect(calls.status).toHaveBeenCalledTimes(1);
    answer(status({ id: 'another-take' }));
    await vi.advanceTimersByTimeAsync(100);
    expect(controller.snapshot().session?.status).toBeUndefined();
    answer(status({ seconds: 2.5 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.snapshot().session?.status?.seconds).toBe(2.5);
  });
});

describe('stopping and saving', () => {
  test('a saved take is committed, then acknowledged, and the session ends', async () => {
    const { controller, calls, host } = await recording();
    host.autoOn = true;
    expect(await controller.stop()).toBe(true);
    expect(calls.stop).toHaveBeenCalledWith(ID, true);
    expect(host.commits).toEqual([{ ...TAKE, autoTranscribe: true }]);
    expect(calls.acknowledge).toHaveBeenCalledWith(ID);
    expect(controller.snapshot()).toMatchObject({ busy: false, session: undefined });
    expect(host.remove).toHaveBeenCalled();
  });

  test('a failed save waits for a retry, which keeps the first stop\'s auto-transcribe choice', async () => {
    const calls = fakeCalls();
    calls.stop = vi.fn().mockRejectedValueOnce(STILL_ON_COMPUTER).mockResolvedValueOnce({ ...TAKE, interrupted: true });
    const { controller, host } = await recording(calls);
    host.autoOn = false;
    expect(await controller.stop()).toBe(false);
    expect(controller.snapshot()).toMatchObject({ busy: true, session: { state: 'retry' }, failure: { text: STILL_ON_COMPUTER } });

    host.autoOn = true;
    expect(await controller.stop()).toBe(true);
    expect(calls.stop).toHaveBeenLastCalledWith(ID, false);
    expect(host.commits).toEqual([{ ...TAKE, interrupted: true, autoTranscribe: false }]);
  });

  test('a commit that fails keeps the take on disk for a retry', async () => {
    const host = fakeHost();
    host.commit = vi.fn(async () => {
      throw new Error('The voice note could not be placed. The recording is recoverable.');
    });
    const { controller, calls } = await recording(fakeCalls(), host);
    expect(await controller.stop()).toBe(false);
    expect(calls.acknowledge).not.toHaveBeenCalled();
    expect(controller.snapshot().session?.state).toBe('retry');
  });

  test('a take without audio ends the session and forgets its card', async () => {
    const calls = fakeCalls();
    calls.stop = vi.fn(async () => {
      throw 'This take has no captured audio.';
    });
    const { controller, host } = await recording(calls);
    expect(await controller.stop()).toBe(false);
    expect(host.dropped).toHaveBeenCalledWith(ID);
    expect(controller.snapshot()).toMatchObject({ busy: false, session: undefined, failure: { text: 'This take has no captured audio.' } });
  });

  test('an acknowledgement that fails is only reported', async () => {
    const calls = fakeCalls();
    calls.acknowledge = vi.fn(async () => {
      throw 'Recorder unavailable.';
    });
    const { controller, host } = await recording(calls);
    expect(await controller.stop()).toBe(true);
    expect(host.reports).toEqual(['Recorder unavailable.']);
  });
});

describe('pause and discard', () => {
  test('a pause reads the status at once; an interrupted take cannot pause', async () => {
    const calls = fakeCalls();
    calls.status = vi.fn(async () => status({ paused: true }));
    const { controller } = await recording(calls);
    await controller.pause(true);
    expect(calls.pause).toHaveBeenCalledWith(ID, true);
    expect(controller.snapshot()).toMatchObject({ transition: false, session: { status: { paused: true } } });

    calls.status = vi.fn(async () => status({ interruption: 'Microphone interrupted.' }));
    await vi.advanceTimersByTimeAsync(100);
    await controller.pause(false);
    expect(calls.pause).toHaveBeenCalledTimes(1);
  });

  test('a discard that fails leaves the take waiting for a retry', async () => {
    const calls = fakeCalls();
    calls.discard = vi.fn(async () => {
      throw 'Another voice note is recording.';
    });
    const { controller, host } = await recording(calls);
    await controller.discard();
    expect(host.dropped).toHaveBeenCalledWith(ID);
    expect(controller.snapshot()).toMatchObject({ busy: true, session: { state: 'retry' }, failure: { text: 'Another voice note is recording.' } });
  });
});
