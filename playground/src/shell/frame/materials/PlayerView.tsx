// The media player as the window opens it: the panels started where the
// opener asked, closing back into the voice note they came from, and, while
// an excerpt's timecode is being corrected, the moment marked becoming its
// new pin through the excerpt form.

import { useState } from 'react';
import type { Id, WorkspaceDocument } from '../../../model/document';
import { MediaPlayerPanels, type MediaPlayerPanelsProps } from '../../../media/MediaPlayerPanels';
import { ExcerptDialog, type ExcerptChoice } from './ExcerptDialog';
import { playerPlayback, type MediaPlayerState } from './mediaPlayerState';
import { pinnedExcerpt } from './sourcePin';
import { trackProbes, trackWork } from './trackTools';

const USE_TIMECODE = 'Use this timecode';

type PanelInputs = 'material' | 'revision' | 'current' | 'onCommand' | 'destination' | 'onSource' | 'onBack' | 'onClose' | 'announce';

export interface PlayerViewProps extends Pick<MediaPlayerPanelsProps, PanelInputs> {
  readonly document: WorkspaceDocument;
  readonly state: MediaPlayerState;
  /** Called once the corrected excerpt's pin has moved. */
  readonly onPinMoved?: (excerptId: Id) => void;
}

/** Probes go through the window's shared cache, so the track list and the player ask once. */
const probeTracks = (hash: string, mime: string) => trackProbes.probe(hash, mime);

/** The track picked in the track list for this revision, which the player plays too. */
function pickedTrack(revision: Id): number | undefined {
  const chosen = trackWork.snapshot().chosen;
  return chosen?.revision === revision ? chosen.track : undefined;
}

export function PlayerView({ document, material, revision, state, current, onCommand, destination, onSource, onBack, onClose, announce, onPinMoved }: PlayerViewProps) {
  const [correcting, setCorrecting] = useState<ExcerptChoice | undefined>(undefined);
  const playback = playerPlayback(state);
  const pinning = pinnedExcerpt(document, state.correction);
  const evidence = pinning?.evidence;
  const toNote = state.returnToNote === true ? onSource : undefined;
  const correction =
    pinning === undefined || evidence === undefined || revision === undefined || onCommand === undefined
      ? undefined
      : {
          onMoment: (seconds: number) => setCorrecting({ revision, selector: { kind: 'time', seconds }, text: '' }),
          markLabel: USE_TIMECODE,
        };
  const back = toNote ?? onBack;
  return (
    <>
      <MediaPlayerPanels
        material={material}
        revision={revision}
        current={current}
        onClose={toNote ?? onClose}
        announce={announce}
        autoplay={state.autoplay === true}
        preservePlayback={playback.preservePlayback}
        audioOnly={state.audioOnly === true}
        opening={state}
        probe={probeTracks}
        chosenTrack={pickedTrack}
        {...(playback.target === undefined ? {} : { target: playback.target })}
        {...(playback.bounds === undefined ? {} : { bounds: playback.bounds })}
        {...(playback.track === undefined ? {} : { openedTrack: playback.track })}
        {...(correction ?? {})}
        {...(back === undefined ? {} : { onBack: back })}
        {...(onCommand === undefined ? {} : { onCommand })}
        {...(destination === undefined ? {} : { destination })}
        {...(onSource === undefined ? {} : { onSource })}
      />
      {correcting === undefined || pinning === undefined || evidence === undefined || onCommand === undefined ? null : (
        <ExcerptDialog
          document={document}
          choice={correcting}
          reanchoring={{ ...pinning, evidence }}
          onCommand={onCommand}
          onSaved={() => {
            setCorrecting(undefined);
            onPinMoved?.(pinning.id);
          }}
          onClose={() => setCorrecting(undefined)}
        />
      )}
    </>
  );
}
