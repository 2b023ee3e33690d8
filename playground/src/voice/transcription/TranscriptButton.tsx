import type { ReactNode } from 'react';
import type { Material } from '../../model/material';
import { transcriptButtonLabel } from './transcribeMaterial';
import { useTranscriptionState } from './useTranscription';

const OPEN_TRANSCRIPT = 'Open transcript';
const TRANSCRIBE = 'Transcribe';

/**
 * The transcript button of a saved audio card: what its transcription is
 * doing, or the way to a transcript, to setup, or to a new transcription.
 */
export function TranscriptButton({
  material,
  className,
  fallback,
}: {
  readonly material: Material;
  readonly className: string;
  /** Shown where no window follows transcription (a page outside the workspace window). */
  readonly fallback: ReactNode;
}) {
  const { labels, model, cardActions } = useTranscriptionState();
  const revision = cardActions?.revisionOf(material.id);
  const label = cardActions === undefined ? undefined : transcriptButtonLabel(material, revision, labels, model);
  if (cardActions === undefined || material.kind !== 'audio') return fallback;
  if (label === undefined) return null;
  return (
    <button
      type="button"
      className={className}
      aria-label={label}
      title={label}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={(event) => {
        event.stopPropagation();
        if (label === TRANSCRIBE) cardActions.transcribe(material.id);
        else cardActions.open(material.id);
      }}
    >
      {label === OPEN_TRANSCRIPT ? 'Transcript' : label}
    </button>
  );
}
