/** The voice commands of native code, as the session and the window call them. */

import { invokeCommand } from '../shell/bridge';
import type { VoiceCalls } from './voiceSession';
import type { FinalizedTake, Microphone, RecoveredTakes, VoiceDestination, VoiceStatus } from './voiceCore';

/** A permission word of native code, or the two states the page adds. */
export type MicrophonePermission = 'allowed' | 'available' | 'denied' | 'checking' | 'unavailable';

export const nativeVoiceCalls: VoiceCalls = {
  start: (id: string, device: string | null, destination: VoiceDestination) =>
    invokeCommand<null>('start_voice', { id, device, destination }),
  status: () => invokeCommand<VoiceStatus | null>('voice_status'),
  pause: (id: string, paused: boolean) => invokeCommand<null>('pause_voice', { id, paused }),
  stop: (id: string, autoTranscribe: boolean | null) => invokeCommand<FinalizedTake>('stop_voice', { id, autoTranscribe }),
  discard: (id: string) => invokeCommand<null>('discard_voice', { id }),
  acknowledge: (id: string) => invokeCommand<null>('acknowledge_voice', { id }),
};

export const recoverVoices = () => invokeCommand<RecoveredTakes>('recover_voices');

export const listMicrophones = () =>
  invokeCommand<[readonly Microphone[], MicrophonePermission]>('list_microphones');
