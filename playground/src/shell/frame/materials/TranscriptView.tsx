// The transcript of one media revision: its timed rows, which seek or play
// the media, and the export of the shown transcript as a text file.

import { useState } from 'react';
import type { SourceRevision, Transcript } from '../../../model/material';
import { segmentText, trackKey } from '../../../model/transcripts';
import { rejectionText } from '../../bridge';
import { transcriptFileName, type TranscriptFormat } from '../../textExports';
import { TRANSCRIPT_FORMATS, TRANSCRIPT_ROWS_SHOWN, clockText, exportFailureText, formatTranscript } from './transcriptFormat';

const NO_SPEECH = 'No speech was detected.';

/** The active transcript of its track, else the latest one. */
export function shownTranscript(revision: SourceRevision): Transcript | undefined {
  const transcripts = revision.transcripts ?? [];
  const active = transcripts.find((transcript) => revision.activeTranscripts?.[trackKey(transcript.track)] === transcript.id);
  return active ?? transcripts.at(-1);
}

export interface TranscriptViewProps {
  readonly revision: SourceRevision;
  /** The file name's stem: the voice note's title in voice-note mode, else the revision's. */
  readonly exportTitle: string;
  readonly seek: (ms: number, play: boolean) => void;
  readonly exportText: (filename: string, text: string) => Promise<boolean>;
}

export function TranscriptView({ revision, exportTitle, seek, exportText }: TranscriptViewProps) {
  const [failure, setFailure] = useState('');
  const transcript = shownTranscript(revision);
  if (transcript === undefined || revision.mediaHash === undefined) return null;
  const rows = transcript.raw.slice(0, TRANSCRIPT_ROWS_SHOWN);
  const exportAs = (format: TranscriptFormat) => {
    setFailure('');
    exportText(transcriptFileName(exportTitle, format), formatTranscript(transcript, format)).catch((reason: unknown) =>
      setFailure(exportFailureText(rejectionText(reason))),
    );
  };
  return (
    <section className="transcript-view" aria-label="Transcript">
      <div className="transcript-toolbar" role="group" aria-label="Export transcript">
        <span>Export transcript</span>
        {TRANSCRIPT_FORMATS.map(({ format, label }) => (
          <button key={format} type="button" onClick={() => exportAs(format)}>
            {label}
          </button>
        ))}
      </div>
      {rows.length === 0 ? (
        <p>{NO_SPEECH}</p>
      ) : (
        <ol className="transcript-rows">
          {rows.map((segment) => {
            const clock = clockText(segment.startMs);
            return (
              <li key={segment.id}>
                <button type="button" aria-label={`Seek to ${clock}`} onClick={() => seek(segment.startMs, false)}>
                  {clock}
                </button>
                <button type="button" aria-label={`Play from ${clock}`} title={`Play from ${clock}`} onClick={() => seek(segment.startMs, true)}>
                  ▶
                </button>
                <span>{segmentText(transcript, segment)}</span>
              </li>
            );
          })}
        </ol>
      )}
      {failure === '' ? null : (
        <p className="transcript-failure" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
