// The address from which the workspace window's media elements stream audio
// and video originals: a server of the program on the loopback interface,
// whose per-process token only this window's page is told. Asked for once
// per page; until it has answered, players read originals whole instead.

import { invokeCommand, isDesktopShell, setMediaStreamBase } from '../shell/bridge';

let connecting: Promise<void> | undefined;

/** Asks the program for the streaming address and hands it to `mediaUrl`. Never rejects. */
export function connectMediaStream(): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  connecting ??= invokeCommand<string>('media_stream_base').then(
    (base) => setMediaStreamBase(base),
    () => {
      connecting = undefined;
    },
  );
  return connecting;
}
