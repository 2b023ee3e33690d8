// The audio tracks of a video in the media reader: the probed list, the pick,
// and extraction of the picked track to the board or to a WAV file.

import { useContext, useEffect, useState, useSyncExternalStore } from 'react';
import type { SourceRevision } from '../../../model/material';
import { failureText } from '../../bridge';
import { Dropdown } from '../../controls';
import { trackOptionLabel } from '../../../voice/transcription/transcribeMaterial';
import type { AudioTrack } from '../../../voice/transcription/transcriptionCalls';
import { MediaPlacementContext, type MediaPlacement } from './mediaHighlights';
import './mediaReader.css';
import { extractedAudioCommand, shownTrack, trackProbes, trackWork, type AudioDestination, type TrackProbes, type TrackWork } from './trackTools';

const ORIGINAL_PLACED = 'Original added to the board';

type Probe = { readonly state: 'checking' } | { readonly state: 'failed'; readonly text: string } | { readonly state: 'probed'; readonly tracks: readonly AudioTrack[] };

/** The probe of the shown original; an answer for an original the view has left is dropped. */
function useTrackProbe(hash: string, mime: string, probes: TrackProbes): Probe {
  const [settled, setSettled] = useState<{ readonly hash: string; readonly probe: Probe } | undefined>(undefined);
  useEffect(() => {
    let live = true;
    probes.probe(hash, mime).then(
      (tracks) => {
        if (live) setSettled({ hash, probe: { state: 'probed', tracks } });
      },
      (failure: unknown) => {
        if (live) setSettled({ hash, probe: { state: 'failed', text: failureText(failure) } });
      },
    );
    return () => {
      live = false;
    };
  }, [hash, mime, probes]);
  return settled?.hash === hash ? settled.probe : { state: 'checking' };
}

export interface TrackToolsProps {
  /** A video revision with a media hash and type. */
  readonly revision: SourceRevision & { readonly mediaHash: string; readonly mediaType: string };
  /** Where "Extract audio to board" places the audio; none when no board can take it. */
  readonly destination: () => AudioDestination | undefined;
  readonly probes?: TrackProbes;
  readonly work?: TrackWork;
}

/** Whether a revision can have its tracks listed. */
export const hasTrackTools = (revision: SourceRevision): revision is TrackToolsProps['revision'] =>
  revision.kind === 'video' && revision.mediaHash !== undefined && revision.mediaType !== undefined;

/**
 * Where the window puts extracted audio when it lends its placement: the same
 * spot a highlight of this source would take, checked again when the audio arrives.
 */
function placementDestination(placement: MediaPlacement, revision: SourceRevision): AudioDestination | undefined {
  const spot = placement.destinationFor(revision.sourceId);
  if (spot === undefined) return undefined;
  return {
    name: spot.name,
    place: (stored, track) => {
      const command = extractedAudioCommand(placement.document(), spot, revision, track, stored, placement.newId, new Date().toISOString());
      const placed = command !== undefined && placement.commit(command);
      if (placed) placement.announce(ORIGINAL_PLACED);
      return placed;
    },
  };
}

export function TrackTools({ revision, destination, probes = trackProbes, work = trackWork }: TrackToolsProps) {
  const placement = useContext(MediaPlacementContext);
  const extractTo = () => (placement === undefined ? destination() : placementDestination(placement, revision));
  const probe = useTrackProbe(revision.mediaHash, revision.mediaType, probes);
  const state = useSyncExternalStore(work.subscribe, work.snapshot);
  const message = state.message?.revision === revision.id ? state.message.text : '';
  const footer = message === '' ? null : <p className="track-tools-message" role="status">{message}</p>;

  if (probe.state !== 'probed' || probe.tracks.length === 0) {
    return (
      <div className="track-tools">
        <p role="status">{probe.state === 'checking' ? 'Checking audio tracks…' : probe.state === 'failed' ? probe.text : 'No audio tracks were found.'}</p>
        {footer}
      </div>
    );
  }

  const tracks = probe.tracks;
  const track = shownTrack(state, revision.id, tracks);
  const picked = tracks.find((each) => each.id === track);
  const extracting = state.pending?.hash === revision.mediaHash;
  return (
    <div className="track-tools">
      <div className="track-tools-choice">
        <Dropdown
          label="Track"
          placeholder="Choose track"
          disabled={extracting}
          value={track === undefined ? '' : String(track)}
          options={tracks.map((each) => ({ value: String(each.id), label: trackOptionLabel(each), disabled: !each.decodable }))}
          onChange={(value) => work.choose(revision.id, Number(value))}
        />
        {picked === undefined ? null : <span className="track-tools-codec">{picked.codec === '' ? 'Audio' : picked.codec}</span>}
      </div>
      {extracting ? (
        <div className="track-tools-actions">
          <p role="status">Extracting audio…</p>
          <button type="button" onClick={() => void work.cancel(revision.id)}>
            Cancel extraction
          </button>
        </div>
      ) : (
        <div className="track-tools-actions">
          <button type="button" disabled={picked === undefined} onClick={() => track !== undefined && void work.extract(revision, track, extractTo())}>
            Extract audio to board
          </button>
          <button type="button" disabled={picked === undefined} onClick={() => track !== undefined && void work.extract(revision, track, 'file')}>
            Export audio
          </button>
        </div>
      )}
      {footer}
    </div>
  );
}
