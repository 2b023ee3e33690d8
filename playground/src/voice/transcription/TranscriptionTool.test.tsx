import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, onTestFinished } from 'vitest';
import { installLayout } from '../../shell/controls/testSupport';
import { buildRevision } from '../../model/testing';
import type { AudioTrack, ModelStatus, TranscriptionCalls, TranscriptionJob } from './transcriptionCalls';
import { TranscriptionTool } from './TranscriptionTool';
import { TranscriptButton } from './TranscriptButton';
import { TranscriptionContext } from './useTranscription';
import { TrackProbes, TrackWork } from '../../shell/frame/materials/trackTools';
import { hasTrackTools, TrackTools } from '../../shell/frame/materials/TrackTools';

afterEach(cleanup);

const HASH = 'a'.repeat(64);
const audio = buildRevision('r1', 'm1', { kind: 'audio', mediaHash: HASH, mediaType: 'audio/wav', text: undefined });
const video = buildRevision('r2', 'm2', { kind: 'video', mediaHash: HASH, mediaType: 'video/mp4', text: undefined });
const model = (installed: boolean): ModelStatus => ({ installed, name: 'Whisper Large v3 Turbo Q5_0', downloading: false, received: 0, bytes: 574041195 });

const TRACKS: AudioTrack[] = [
  { id: 1, language: 'en', channels: 2, codec: 'aac', decodable: false, defaultTrack: true },
  { id: 2, language: '', channels: 6, codec: 'aac', decodable: true, defaultTrack: false },
  { id: 3, language: 'de', channels: 2, codec: 'aac', decodable: true, defaultTrack: false },
];

function fakeCalls(log: string[], fail = ''): TranscriptionCalls {
  const step = (name: string) => async () => {
    log.push(name);
    if (fail === name) throw 'Error: The model could not be downloaded. Check your connection and retry.';
    return null;
  };
  return {
    model: async () => model(true),
    jobs: async () => [],
    install: async (local: boolean) => step(`install ${local}`)(),
    cancelInstall: step('cancel setup'),
    start: async (start) => {
      log.push(`start ${JSON.stringify(start)}`);
      return { id: 'j', revision: start.revision, hash: start.hash, state: 'queued' };
    },
    cancel: async (id: string) => step(`cancel ${id}`)(),
    acknowledge: step('ack'),
  };
}

function fakeProbes(log: string[], tracks: () => Promise<readonly AudioTrack[]> = async () => []): TrackProbes {
  return new TrackProbes(async (hash: string, mime: string) => {
    log.push(`probe ${hash === HASH} ${mime}`);
    return tracks();
  });
}

function renderTool(state: { model?: ModelStatus; jobs?: TranscriptionJob[]; calls: TranscriptionCalls; probes?: TrackProbes }, revision = audio, track?: number) {
  render(
    <TranscriptionContext.Provider value={{ jobs: state.jobs ?? [], model: state.model, labels: new Map(), calls: state.calls }}>
      <TranscriptionTool revision={revision} probes={state.probes ?? fakeProbes([])} {...(track === undefined ? {} : { track })} />
    </TranscriptionContext.Provider>,
  );
}

const click = async (name: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
};

describe('transcription tool', () => {
  it('waits for the model status before offering anything', () => {
    renderTool({ calls: fakeCalls([]) });
    expect(screen.getByText('Checking the local model…')).toBeTruthy();
    expect(screen.queryAllByRole('button')).toEqual([]);
  });

  it('downloads then transcribes, while a model file only installs', async () => {
    const log: string[] = [];
    renderTool({ model: model(false), calls: fakeCalls(log) });
    expect(screen.getByText(/574,041,195 bytes\. Processes audio on this computer\./)).toBeTruthy();
    await click('Download & transcribe');
    await click('Use model file');
    expect(log).toEqual(['install false', `start ${JSON.stringify({ revision: 'r1', hash: HASH, mime: 'audio/wav' })}`, 'install true']);
  });

  it('offers only the download for a video without audio tracks, and shows a failure without its "Error:"', async () => {
    const log: string[] = [];
    renderTool({ model: model(false), calls: fakeCalls(log, 'install false'), probes: fakeProbes(log) }, video);
    expect(await screen.findByText('No audio tracks were found.')).toBeTruthy();
    await click('Download model');
    expect(log).toEqual(['probe true video/mp4', 'install false']);
    expect(screen.getByText('The model could not be downloaded. Check your connection and retry.')).toBeTruthy();
  });

  it('transcribes a video from the default decodable track, or from the track chosen instead', async () => {
    const log: string[] = [];
    renderTool({ model: model(true), calls: fakeCalls(log), probes: fakeProbes(log, async () => TRACKS) }, video);
    const choice = await screen.findByRole('combobox', { name: 'Track' });
    expect(choice.textContent).toContain('Track 2 · 6 ch');
    await click('Transcribe');
    const user = userEvent.setup();
    // The list opens only where it fits beside its button.
    const removeLayout = installLayout((element) => (element === choice ? { left: 40, top: 100, width: 200, height: 35 } : null));
    onTestFinished(removeLayout);
    await user.click(choice);
    expect(screen.getByRole('option', { name: 'en · 2 ch · unsupported' }).getAttribute('aria-disabled')).toBe('true');
    await user.click(screen.getByRole('option', { name: 'de · 2 ch' }));
    await click('Transcribe');
    const starts = log.filter((line) => line.startsWith('start'));
    expect(starts).toEqual([2, 3].map((track) => `start ${JSON.stringify({ revision: 'r2', hash: HASH, mime: 'video/mp4', track })}`));
  });

  it('a video whose tracks cannot be probed says why and cannot be transcribed', async () => {
    renderTool({ model: model(true), calls: fakeCalls([]), probes: fakeProbes([], async () => Promise.reject('Error: The media could not be read.')) }, video);
    expect(await screen.findByText('The media could not be read.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Transcribe' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shares its probe with the track tools of the same original', async () => {
    const log: string[] = [];
    const calls = fakeCalls(log);
    const probes = fakeProbes(log, async () => TRACKS);
    if (!hasTrackTools(video)) throw new Error('the fixture is a video with its original');
    render(
      <TranscriptionContext.Provider value={{ jobs: [], model: model(true), labels: new Map(), calls }}>
        <TrackTools revision={video} destination={() => undefined} probes={probes} work={new TrackWork()} />
        <TranscriptionTool revision={video} probes={probes} />
      </TranscriptionContext.Provider>,
    );
    expect(await screen.findAllByRole('combobox', { name: 'Track' })).toHaveLength(2);
    expect(log).toEqual(['probe true video/mp4']);
  });

  it('a video whose host chose the track is not probed again', async () => {
    const log: string[] = [];
    renderTool({ model: model(true), calls: fakeCalls(log), probes: fakeProbes(log, async () => TRACKS) }, video, 3);
    await click('Transcribe');
    expect(log).toEqual([`start ${JSON.stringify({ revision: 'r2', hash: HASH, mime: 'video/mp4', track: 3 })}`]);
    expect(screen.queryByRole('combobox', { name: 'Track' })).toBeNull();
  });

  it('follows the current job and falls back to the last failure once none runs', async () => {
    const log: string[] = [];
    const running: TranscriptionJob = { id: 'j1', revision: 'r1', hash: HASH, state: 'running', processedMs: 65_400, track: null };
    renderTool({ model: model(true), jobs: [running], calls: fakeCalls(log) });
    expect(screen.getByRole('status').textContent).toBe('Processed 01:05');
    expect(screen.getByRole('progressbar', { name: 'Transcription progress' })).toBeTruthy();
    await click('Cancel');
    expect(log).toEqual(['cancel j1']);
    cleanup();
    const failed: TranscriptionJob = { id: 'j0', revision: 'r1', hash: HASH, state: 'interrupted', error: 'interrupted', track: null };
    renderTool({ model: model(true), jobs: [failed], calls: fakeCalls(log) });
    expect(screen.getByRole('button', { name: 'Transcribe' })).toBeTruthy();
    expect(screen.getByText('interrupted')).toBeTruthy();
  });
});

describe('transcript button on audio cards', () => {
  const material = { id: 'm1', kind: 'audio' as const, title: 'Talk', body: '', role: 'Voice note', activeRevisionId: 'r1' };

  function renderButton(labels: Map<string, string>, installed: boolean | undefined, transcripts: boolean) {
    const opened: string[] = [];
    const transcribed: string[] = [];
    const revision = { ...audio, transcripts: transcripts ? [{ id: 't', model: 'M', createdAt: '', durationMs: 1, raw: [] }] : [] };
    render(
      <TranscriptionContext.Provider
        value={{
          jobs: [],
          model: installed === undefined ? undefined : model(installed),
          labels,
          calls: fakeCalls([]),
          cardActions: { revisionOf: () => revision, open: (id) => opened.push(id), transcribe: (id) => transcribed.push(id) },
        }}
      >
        <TranscriptButton material={material} className="transcript-action" fallback={null} />
      </TranscriptionContext.Provider>,
    );
    return { opened, transcribed };
  }

  it.each([
    { name: 'a job label opens the material', labels: new Map([['r1', 'Queued']]), installed: true, transcripts: false, text: 'Queued', opens: true },
    { name: 'a transcript opens it', labels: new Map(), installed: true, transcripts: true, text: 'Transcript', opens: true },
    { name: 'a voice note without the model asks for setup', labels: new Map(), installed: false, transcripts: false, text: 'Set up transcription', opens: true },
    { name: 'otherwise it transcribes', labels: new Map(), installed: true, transcripts: false, text: 'Transcribe', opens: false },
  ])('$name', ({ labels, installed, transcripts, text, opens }) => {
    const { opened, transcribed } = renderButton(labels as Map<string, string>, installed, transcripts);
    fireEvent.click(screen.getByRole('button'));
    expect(screen.getByRole('button').textContent).toBe(text);
    expect(opened).toEqual(opens ? ['m1'] : []);
    expect(transcribed).toEqual(opens ? [] : ['m1']);
  });
});
