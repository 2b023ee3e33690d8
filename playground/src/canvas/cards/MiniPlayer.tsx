// The compact player on audio and video cards in the desktop shell. It
// streams the original from the program's loopback server; until the page
// knows that server's address it asks for it and shows no player.

import { useEffect, useState, type ReactNode } from 'react';
import { connectMediaStream } from '../../media/mediaStream';
import { mediaUrl } from '../../shell/bridge';

/** React Flow and the DOM engine leave presses on these to the element. */
const CONTROL = 'nodrag nopan';

export interface MiniPlayerProps {
  readonly hash: string;
  readonly mime: string;
  readonly title: string;
  readonly video: boolean;
  /** The transcript button of a saved audio note, drawn beside the player. */
  readonly transcript?: ReactNode;
}

export function MiniPlayer({ hash, mime, title, video, transcript }: MiniPlayerProps) {
  const [url, setUrl] = useState(() => mediaUrl(hash, mime));
  useEffect(() => {
    if (url !== undefined) return undefined;
    let mounted = true;
    void connectMediaStream().then(() => {
      if (mounted) setUrl(mediaUrl(hash, mime));
    });
    return () => {
      mounted = false;
    };
  }, [hash, mime, url]);
  // A video card shows its poster above; its player here is the sound and the time line.
  const label = `${video ? 'Video' : 'Audio'} player for ${title}`;
  return (
    <div className={`mini-player ${CONTROL}`}>
      {url === undefined ? null : <audio className={CONTROL} controls preload="metadata" src={url} aria-label={label} />}
      {transcript}
    </div>
  );
}
