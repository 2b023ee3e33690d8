// Voice capture in the workspace window, wrapped around the workspace page:
// the recorder that the board tools' voice entry opens, the recorder panel, the status chip (also
// in the header of every material dialog), the saved-take notice, the close
// dialog, and the recovery of takes left by an earlier run. It owns the voice
// session; the frame hands it the document and the few routines it needs.

import { queueVoiceTranscription, transcriptionCalls } from './transcription';
import { createContext, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { materialOf } from '../model/commandRecords';
import type { Id, WorkspaceDocument } from '../model/document';
import type { Command } from '../model/reducer';
import { rejectionText } from '../shell/bridge';
import { mediaSession } from '../media/mediaSession';
import { Dialog, MaterialDialogStatus } from '../shell/controls';
import { readPreference, writePreference } from './voicePreference';
import { nativeVoiceCalls, recoverVoices } from './voiceCalls';
import {
  ALREADY_SAVED,
  DESTINATION_PROTECTED,
  DESTINATION_UNAVAILABLE,
  NOT_PLACED,
  NO_BOARD_FOR_VOICE,
  OTHER_SOURCE_REFUSED,
  SAVED_NOTICE_MS,
  chooseDestination,
  destinationAvailable,
  planCommit,
  recorderSection,
  removesDestination,
  savedTakeBoard,
  type FinalizedTake,
  type VoiceDestination,
} from './voiceCore';
import { RecordingStatusChip, VoiceCaptureControls, VoiceSessionContext } from './VoiceCaptureControls';
import { attachVoiceGate } from './voiceGate';
import { VoiceSessionController, type SessionHost } from './voiceSession';
import './voice.css';

const ICON_SIZE_PX = 16;

/** Opens the recorder for a voice note at a board point, in a section when one is named. */
export const VoiceStartContext = createContext<((point: { x: number; y: number }, sectionId?: Id) => void) | undefined>(undefined);

/** What the board's tools choose a recorder with: where the view is and what is selected in it. */
export interface RecorderRequest {
  /** The card's corner, already moved from the view's centre. */
  readonly point: { x: number; y: number };
  readonly selectedSection: Id | undefined;
  readonly selection: readonly Id[];
}

/** The board tools' voice entry: it reopens the recorder, or chooses where a new note lands. */
export interface VoiceRecorderEntry {
  readonly open: (request: RecorderRequest) => void;
  readonly panelOpen: boolean;
}

export const VoiceRecorderContext = createContext<VoiceRecorderEntry | undefined>(undefined);

export interface VoiceCaptureProps {
  /** The document as last set, for code that runs after an await. */
  readonly current: () => WorkspaceDocument;
  /** Runs one reducer command, on `boardId` when given. */
  readonly apply: (command: Command, boardId?: Id) => void;
  readonly saveNow: () => Promise<void>;
  readonly track: <Result>(task: () => Promise<Result>) => Promise<Result>;
  readonly announce: (text: string) => void;
  readonly report: (text: string) => void;
  readonly openInbox: () => void;
  readonly openBoard: (boardId: Id) => void;
  /** Asks for the window's close again once the take is saved. */
  readonly requestClose: () => Promise<void>;
  /** The workspace page; its material dialogs show the recording status. */
  readonly children?: ReactNode;
}

interface SavedNotice {
  readonly id: Id;
  readonly boardId?: Id;
  readonly interrupted: boolean;
}

function pausePagePlayers(): void {
  for (const player of window.document.querySelectorAll<HTMLMediaElement>('video, audio')) player.pause();
}

export function VoiceCapture(props: VoiceCaptureProps) {
  const propsRef = useRef(props);
  propsRef.current = props;
  const [panelOpen, setPanelOpen] = useState(false);
  const [destination, setDestination] = useState<VoiceDestination | undefined>(undefined);
  const destinationRef = useRef<VoiceDestination | undefined>(undefined);
  const [auto, setAuto] = useState(readPreference);
  const autoRef = useRef(auto);
  autoRef.current = auto;
  const [notice, setNotice] = useState<SavedNotice | undefined>(undefined);
  const [closeDialog, setCloseDialog] = useState<'open' | 'saving' | undefined>(undefined);

  const rememberDestination = (next: VoiceDestination | undefined) => {
    destinationRef.current = next;
    setDestination(next);
  };

  const forget = () => {
    setPanelOpen(false);
    rememberDestination(undefined);
  };

  /** Writes a finished take into the document and saves it. */
  const commitTake = (take: FinalizedTake) =>
    propsRef.current.track(async () => {
      const { current, apply, saveNow } = propsRef.current;
      const plan = planCommit(current(), take, destinationRef.current, new Date());
      if (plan.kind === 'refused') throw new Error(plan.text);
      if (plan.kind === 'apply') {
        apply(plan.command, plan.boardId);
        if (materialOf(current(), take.id)?.mediaHash !== take.hash) throw new Error(NOT_PLACED);
      }
      await saveNow();
      setNotice({ id: take.id, boardId: savedTakeBoard(current(), take), interrupted: take.interrupted });
      await queueVoiceTranscription(current(), take, transcriptionCalls, propsRef.current.report);
    });

  const dropTake = async (id: Id) => {
    const { current, apply, saveNow } = propsRef.current;
    const material = materialOf(current(), id);
    if (material === undefined) return;
    if (material.mediaHash !== undefined) throw new Error(ALREADY_SAVED);
    apply({ type: 'discardProvisionalVoice', id });
    await saveNow();
  };

  const controllerRef = useRef<VoiceSessionController | undefined>(undefined);
  if (controllerRef.current === undefined) {
    const host: SessionHost = {
      auto: () => autoRef.current,
      flush: async (chosen) => {
        if (!destinationAvailable(propsRef.current.current(), chosen)) throw new Error(DESTINATION_UNAVAILABLE);
        await propsRef.current.saveNow();
      },
      commit: commitTake,
      remove: forget,
      dropped: dropTake,
      report: (text) => propsRef.current.report(text),
      recordingChanged: (recording) => {
        mediaSession().recordingChanged(recording);
        if (recording) pausePagePlayers();
      },
    };
    controllerRef.current = new VoiceSessionController(nativeVoiceCalls, host);
  }
  const controller = controllerRef.current;
  const snapshot = useSyncExternalStore(controller.subscribe, controller.snapshot);

  useEffect(() => () => controller.dispose(), [controller]);

  const chooseAt = (point: { x: number; y: number }, sectionId?: Id) => {
    if (controller.busy) {
      setPanelOpen(true);
      return;
    }
    const chosen = chooseDestination(propsRef.current.current(), point, sectionId);
    if (chosen === undefined) {
      propsRef.current.announce(NO_BOARD_FOR_VOICE);
      return;
    }
    rememberDestination(chosen);
    setPanelOpen(true);
  };

  const chooseAtRef = useRef(chooseAt);
  chooseAtRef.current = chooseAt;
  const [startAt] = useState(() => (point: { x: number; y: number }, sectionId?: Id) => chooseAtRef.current(point, sectionId));

  const openRecorder = (request: RecorderRequest) => {
    if (destinationRef.current !== undefined) {
      setPanelOpen(true);
      return;
    }
    chooseAt(request.point, recorderSection(propsRef.current.current(), request.selectedSection, request.selection));
  };
  const openRecorderRef = useRef(openRecorder);
  openRecorderRef.current = openRecorder;
  const [openFromTools] = useState(() => (request: RecorderRequest) => openRecorderRef.current(request));

  const closePanel = () => {
    setPanelOpen(false);
    if (!controller.busy) rememberDestination(undefined);
  };

  useEffect(
    () =>
      attachVoiceGate({
        isRecording: () => controller.busy,
        openVoicePanel: () => setPanelOpen(true),
        openCloseDialog: () => setCloseDialog('open'),
        refusesEdit: (before, after, command) => {
          const chosen = destinationRef.current;
          if (!controller.busy || chosen === undefined || !removesDestination(before, after, command, chosen)) return false;
          propsRef.current.announce(DESTINATION_PROTECTED);
          return true;
        },
        refusesRecording: (materialId) => {
          if (!controller.busy) return false;
          setPanelOpen(true);
          if (materialId !== destinationRef.current?.id) propsRef.current.announce(OTHER_SOURCE_REFUSED);
          return true;
        },
      }),
    [controller],
  );

  // Takes an earlier run left behind are saved once, when the window opens.
  useEffect(() => {
    let mounted = true;
    const recover = async () => {
      const { takes, empty } = await recoverVoices();
      for (const id of empty) {
        if (!mounted) return;
        await dropTake(id).catch((failure: unknown) => propsRef.current.report(rejectionText(failure)));
      }
      for (const take of takes) {
        if (!mounted) return;
        await commitTake(take);
        await nativeVoiceCalls.acknowledge(take.id).catch((failure: unknown) => propsRef.current.report(rejectionText(failure)));
      }
    };
    recover().catch((failure: unknown) => {
      if (mounted) propsRef.current.report(rejectionText(failure));
    });
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    if (notice === undefined) return undefined;
    const timer = setTimeout(() => setNotice(undefined), SAVED_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const stopAndClose = async () => {
    setCloseDialog('saving');
    const saved = await controller.stop();
    setCloseDialog(undefined);
    if (saved) propsRef.current.requestClose().catch((failure: unknown) => propsRef.current.report(rejectionText(failure)));
  };

  const openNote = (saved: SavedNotice) => {
    setNotice(undefined);
    if (saved.boardId === undefined) props.openInbox();
    else props.openBoard(saved.boardId);
  };

  const panelShown = panelOpen && destination !== undefined;
  return (
    <VoiceSessionContext.Provider value={controller}>
      <VoiceStartContext.Provider value={startAt}>
        <VoiceRecorderContext.Provider value={{ open: openFromTools, panelOpen: panelShown }}>
          <MaterialDialogStatus.Provider value={<RecordingStatusChip />}>{props.children}</MaterialDialogStatus.Provider>
        </VoiceRecorderContext.Provider>
      </VoiceStartContext.Provider>
      {panelShown ? (
        <aside
          className="voice-panel"
          aria-label="Voice capture"
          onKeyDown={(event) => {
            if (event.key === 'Escape') closePanel();
          }}
        >
          <header>
            <h2>New voice note</h2>
            <button type="button" aria-label="Close recorder" onClick={closePanel}>
              <X size={ICON_SIZE_PX} aria-hidden="true" />
            </button>
          </header>
          <VoiceCaptureControls
            destination={destination}
            auto={auto}
            onAuto={(on) => {
              setAuto(on);
              writePreference(on);
            }}
          />
        </aside>
      ) : (
        <RecordingStatusChip onOpen={() => setPanelOpen(true)} />
      )}
      {notice === undefined ? null : (
        <div className="voice-notice" role="status">
          <span>{notice.interrupted ? 'Recovered voice note saved' : 'Voice note saved on this computer'}</span>
          <button type="button" onClick={() => openNote(notice)}>
            Open note
          </button>
          <button type="button" aria-label="Dismiss recording confirmation" onClick={() => setNotice(undefined)}>
            <X size={ICON_SIZE_PX} aria-hidden="true" />
          </button>
        </div>
      )}
      {closeDialog === undefined ? null : (
        <Dialog
          title="Save the recording before closing?"
          onClose={() => {
            if (closeDialog !== 'saving') setCloseDialog(undefined);
          }}
        >
          <div className="voice-close-dialog">
            <p>The take will be saved to {destination?.name ?? snapshot.session?.board ?? 'its original board'}.</p>
            <div className="voice-dialog-buttons">
              <button type="button" disabled={closeDialog === 'saving'} onClick={() => void stopAndClose()}>
                {closeDialog === 'saving' ? 'Saving…' : 'Stop & save'}
              </button>
              <button type="button" disabled={closeDialog === 'saving'} onClick={() => setCloseDialog(undefined)}>
                Cancel close
              </button>
            </div>
          </div>
        </Dialog>
      )}
    </VoiceSessionContext.Provider>
  );
}
