// The original of the material in the reader, loaded from the server: a
// picture, a player that loads metadata only and starts at the pinned second,
// or the PDF reader, always with a download link.

import { useState, type SyntheticEvent } from 'react';
import { TIMECODE_UNAVAILABLE } from '../../media/transports';
import type { EvidenceSelector, Material, SourceRevision } from '../../model/material';
import { CaptionTrack } from '../../shell/frame/materials/MediaText';
import { PdfSource } from '../../shell/frame/materials/PdfSource';
import { originalKind, type ShownOriginal } from './readerSource';

export const PLAYBACK_UNAVAILABLE = 'Playback is unavailable. The original can still be downloaded.';

export interface ReaderOriginalProps {
  readonly material: Material;
  readonly revision: SourceRevision | undefined;
  readonly original: ShownOriginal;
  readonly selector: EvidenceSelector | undefined;
  readonly mediaUrl: (hash: string) => string | null;
}

function startSecond(selector: EvidenceSelector | undefined): number | undefined {
  if (selector?.kind === 'time') return selector.seconds;
  if (selector?.kind === 'media') return selector.startMs / 1000;
  return undefined;
}

function Player({ video, url, poster, revision, start }: { readonly video: boolean; readonly url: string; readonly poster: string | undefined; readonly revision: SourceRevision | undefined; readonly start: number | undefined }) {
  const [failed, setFailed] = useState(false);
  const [beyondEnd, setBeyondEnd] = useState(false);
  const seek = (event: SyntheticEvent<HTMLMediaElement>) => {
    if (start === undefined) return;
    const element = event.currentTarget;
    if (Number.isFinite(element.duration) && start > element.duration) {
      setBeyondEnd(true);
      return;
    }
    element.currentTime = start;
  };
  const shared = { src: url, controls: true, preload: 'metadata', onLoadedMetadata: seek, onError: () => setFailed(true) } as const;
  return (
    <>
      {video ? (
        <video {...shared} poster={poster} playsInline className="studio-reader-video">
          <CaptionTrack captions={revision?.accessibility?.captions} />
        </video>
      ) : (
        <audio {...shared} className="studio-reader-audio" />
      )}
      {beyondEnd ? <p role="status">{TIMECODE_UNAVAILABLE}</p> : null}
      {failed ? <p role="status">{PLAYBACK_UNAVAILABLE}</p> : null}
    </>
  );
}

export function ReaderOriginal({ material, revision, original, selector, mediaUrl }: ReaderOriginalProps) {
  const url = mediaUrl(original.hash);
  if (url === null) return null;
  const kind = originalKind(material, original, revision);
  const posterHash = original.own ? material.posterHash : undefined;
  const poster = posterHash === undefined ? undefined : (mediaUrl(posterHash) ?? undefined);
  return (
    <div className="studio-reader-original">
      {kind === 'image' ? <img src={url} alt={material.altText || material.body || material.title} /> : null}
      {kind === 'audio' || kind === 'video' ? <Player video={kind === 'video'} url={url} poster={poster} revision={revision} start={startSecond(selector)} /> : null}
      {kind === 'pdf' ? (
        <PdfSource
          hash={original.hash}
          remoteUrl={url}
          {...(selector?.kind === 'pdf' ? { target: selector } : {})}
          highlights={revision?.pdfHighlights ?? []}
          onSelect={() => undefined}
        />
      ) : null}
      <a className="studio-button" href={url} download={original.downloadName}>
        Download original
      </a>
    </div>
  );
}
