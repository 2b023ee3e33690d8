// The recorder: clock, level meter, auto-transcribe switch, microphone choice,
// the buttons that drive the session, and the line that says what went wrong.

import { createContext, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { Mic, Pause, Play, Square, Trash2 } from 'lucide-react';
import { Dropdown, Switch } from '../shell/controls';
import { formatClock, levelOf, stateLabel, PERMISSION_DENIED_TEXT, type Microphone, type VoiceDestination } from './voiceCore';
import { listMicrophones, type MicrophonePermission } from './voiceCalls';
import type { SessionSnapshot, VoiceSessionController } from './voiceSession';

const DEFAULT_MICROPHONE_NAME = 'Default microphone';
const ICON_SIZE_PX = 15;
const PERCENT = 100;

export const VoiceSessionContext = createContext<VoiceSessionController | undefined>(undefined);

function useController(): VoiceSessionController {
  const controller = useContext(VoiceSessionContext);
  if (controller === undefined) throw new Error('voice controls need the voice session');
  return controller;
}

export function useVoiceSession(): SessionSnapshot & { readonly controller: VoiceSessionController } {
  const controller = useController();
  const snapshot = useSyncExternalStore(controller.subscribe, controller.snapshot);
  return { ...snapshot, controller };
}

/** The meter's level, 0 while nothing live is heard. */
export function liveLevel({ session }: SessionSnapshot): number {
  const status = session?.status;
  if (session?.state !== 'recording' || status === undefined || status.paused || status.interruption) return 0;
  return levelOf(status.peak);
}

function microphoneOptions(microphones: readonly Microphone[]) {
  const chosenDefault = microphones.find((microphone) => microphone.default);
  return [
    { value: '', label: chosenDefault?.name ?? DEFAULT_MICROPHONE_NAME },
    ...microphones.filter((microphone) => microphone !== chosenDefault).map(({ id, name }) => ({ value: id, label: name })),
  ];
}

function mainButtonLabel(snapshot: SessionSnapshot, own: boolean): string {
  if (!own || snapshot.session === undefined) return 'Record';
  switch (snapshot.session.state) {
    case 'starting':
      return 'Starting…';
    case 'recording':
      return 'Stop & save';
    case 'saving':
      return 'Saving…';
    case 'retry':
      return 'Retry save';
  }
}

export interface VoiceCaptureControlsProps {
  readonly destination: VoiceDestination;
  readonly auto: boolean;
  readonly onAuto: (on: boolean) => void;
}

export function VoiceCaptureControls({ destination, auto, onAuto }: VoiceCaptureControlsProps) {
  const snapshot = useVoiceSession();
  const { session, failure, transition, controller } = snapshot;
  const [microphones, setMicrophones] = useState<readonly Microphone[]>([]);
  const [permission, setPermission] = useState<MicrophonePermission>('checking');
  const [device, setDevice] = useState('');
  const [confirmDiscard, setConfirmDiscard] = useState(false);

  const refreshMicrophones = () => {
    listMicrophones().then(
      ([listed, word]) => {
        setMicrophones(listed);
        setPermission(word);
      },
      () => setPermission('unavailable'),
    );
  };
  useEffect(refreshMicrophones, []);

  const own = session?.id === destination.id;
  const state = own ? session?.state : undefined;
  const recording = state === 'recording';
  const interrupted = recording && Boolean(session?.status?.interruption);
  const paused = session?.status?.paused === true;
  const level = liveLevel(snapshot);
  const mainDisabled = transition || state === 'starting' || state === 'saving' || (session !== undefined && !own);

  const onMain = () => {
    if (session === undefined) void controller.start(destination, device === '' ? null : device);
    else if (own) void controller.stop();
  };

  let message = '';
  if (failure?.id === destination.id) message = failure.text;
  else if (own && session?.status?.interruption) message = session.status.interruption;
  else if (session === undefined && permission === 'denied') message = PERMISSION_DENIED_TEXT;

  return (
    <div className="voice-controls" style={{ ['--voice-level' as string]: String(level) }}>
      <div className="voice-clock-row">
        <span className="voice-clock" aria-label="Recording elapsed time">
          {formatClock(own ? (session?.status?.seconds ?? 0) : 0)}
        </span>
        {own && session !== undefined ? (
          <span className="voice-state" data-live={recording && !paused && !interrupted}>
            {stateLabel(session)}
          </span>
        ) : null}
      </div>
      {recording && !paused && !interrupted ? (
        <div
          className="voice-meter"
          role="meter"
          aria-label="Microphone level"
          aria-valuemin={0}
          aria-valuemax={PERCENT}
          aria-valuenow={Math.round(level * PERCENT)}
        >
          <span style={{ width: `${level * PERCENT}%` }} />
        </div>
      ) : (
        <div className="voice-meter" aria-hidden="true" />
      )}
      <label className="voice-auto">
        <span>
          Auto-transcribe <small>After recording</small>
        </span>
        <Switch
          label="Auto-transcribe"
          checked={auto}
          onChange={onAuto}
          disabled={state === 'starting' || state === 'saving' || state === 'retry'}
        />
      </label>
      <div className="voice-buttons">
        {session === undefined ? (
          <Dropdown
            label="Microphone"
            icon={<Mic size={ICON_SIZE_PX} aria-hidden="true" />}
            value={device}
            options={microphoneOptions(microphones)}
            onOpen={refreshMicrophones}
            onChange={setDevice}
          />
        ) : null}
        {own && (state === 'recording' || state === 'retry') ? (
          <button type="button" aria-label="Discard recording" disabled={transition} onClick={() => setConfirmDiscard(true)}>
            <Trash2 size={ICON_SIZE_PX} aria-hidden="true" />
          </button>
        ) : null}
        {own && recording && !interrupted ? (
          <button type="button" disabled={transition} onClick={() => void controller.pause(!paused)}>
            {paused ? <Play size={ICON_SIZE_PX} aria-hidden="true" /> : <Pause size={ICON_SIZE_PX} aria-hidden="true" />}
            {paused ? 'Resume' : 'Pause'}
          </button>
        ) : null}
        <button type="button" className="voice-main" disabled={mainDisabled} onClick={onMain}>
          {recording ? <Square size={ICON_SIZE_PX} aria-hidden="true" /> : null}
          {mainButtonLabel(snapshot, own)}
        </button>
      </div>
      {confirmDiscard ? (
        <div role="group" aria-label="Discard this recording?" className="voice-confirm">
          <button
            type="button"
            onClick={() => {
              setConfirmDiscard(false);
              void controller.discard();
            }}
          >
            Discard
          </button>
          <button type="button" onClick={() => setConfirmDiscard(false)}>
            Keep recording
          </button>
        </div>
      ) : null}
      <p className="voice-destination">Save to {destination.name}</p>
      {message === '' ? null : (
        <p className="voice-message" role="status">
          {message}
        </p>
      )}
    </div>
  );
}

export interface RecordingStatusChipProps {
  /** Given, the chip is a button that reopens the recorder. */
  readonly onOpen?: () => void;
}

export function RecordingStatusChip({ onOpen }: RecordingStatusChipProps) {
  const { session, controller } = useVoiceSession();
  if (session === undefined) return null;
  const canStop = session.state === 'recording' || session.state === 'retry';
  return (
    <div className="voice-chip" role="region" aria-label="Microphone recording status">
      {onOpen === undefined ? (
        <span>{stateLabel(session)}</span>
      ) : (
        <button type="button" aria-label="Reopen recorder" onClick={onOpen}>
          {stateLabel(session)}
        </button>
      )}
      <span>{formatClock(session.status?.seconds ?? 0)}</span>
      {canStop ? (
        <button type="button" onClick={() => void controller.stop()}>
          {session.state === 'retry' ? 'Retry save' : 'Stop & save'}
        </button>
      ) : null}
    </div>
  );
}
