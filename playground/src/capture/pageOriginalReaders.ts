// The native reads behind a captured original's material in the workspace
// window: its bytes, a video's first still, and a stored preview image.

import { makePreviewOriginal } from '../media/previews';
import { invokeCommand } from '../shell/bridge';
import { readOriginal } from '../shell/workspaceCalls';
import type { OriginalReaders } from './captureMaterials';

export const PAGE_ORIGINAL_READERS: OriginalReaders = {
  readOriginal,
  videoStill: (hash, mime) => invokeCommand<{ readonly hash?: string }>('capture_video_still', { hash, mime, timeUs: 0, preview: true }),
  storePoster: (bytes, originalHash, kind) => makePreviewOriginal(bytes, originalHash, kind),
  now: () => new Date().toISOString(),
};
