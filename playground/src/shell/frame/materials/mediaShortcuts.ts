// The media shortcuts that links inside transcripts and excerpts carry: each
// opens the linked recording in the view that does what the link says.

import type { Id } from '../../../model/document';
import type { MaterialView } from './materialViews';

export const MEDIA_SHORTCUTS = ['activate-audio', 'open-player', 'open-transcript', 'media-options', 'play-video', 'transcribe', 'play'] as const;
export type MediaShortcut = (typeof MEDIA_SHORTCUTS)[number];

/** The view a shortcut opens; "media-options" opens the material options instead, so it has none. */
export function mediaShortcutView(id: Id, action: Exclude<MediaShortcut, 'media-options'>): MaterialView {
  switch (action) {
    case 'play':
    case 'play-video':
      return { kind: 'player', state: { id, autoplay: true } };
    case 'activate-audio':
    case 'open-player':
      return { kind: 'player', state: { id } };
    case 'open-transcript':
      return { kind: 'source', state: { id } };
    case 'transcribe':
      return { kind: 'source', state: { id, transcribe: true } };
  }
}
