// The window's mini player: it keeps a recording that went on playing after
// its player closed within reach. It steps aside while the voice panel is
// open; the frame leaves it out while a reader or player shows.

import { useContext } from 'react';
import { ownMember, type WorkspaceDocument } from '../../../model/document';
import { MiniPlayer } from '../../../media/transports';
import { VoiceRecorderContext } from '../../../voice/VoiceCapture';
import { VOICE_NOTE_ROLE } from '../../../voice/voiceCore';
import { miniPlayerState, type MediaPlayerState } from './mediaPlayerState';

export interface WindowMiniPlayerProps {
  readonly document: WorkspaceDocument;
  /** Opens the player of that material without disturbing what plays. */
  readonly onOpen: (player: MediaPlayerState) => void;
}

export function WindowMiniPlayer({ document, onOpen }: WindowMiniPlayerProps) {
  const recorder = useContext(VoiceRecorderContext);
  if (recorder?.panelOpen === true) return null;
  // A voice note is played from its own view, never from the strip.
  const isVoiceNote = (objectId: string) => ownMember(document.objects, objectId)?.role === VOICE_NOTE_ROLE;
  return <MiniPlayer isVoiceNote={isVoiceNote} onOpen={(objectId, hash) => onOpen(miniPlayerState(document, objectId, hash))} />;
}
