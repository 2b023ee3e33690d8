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
      return { kind: 'player', state: { id, audioOnly: true } };
    case 'open-player':
      return { kind: 'player', state: { id } };
    case 'open-transcript':
      return { kind: 'source', state: { id } };
    case 'transcribe':
      return { kind: 'source', state: { id, transcribe: true } };
  }
}

/** What a card's control asks of the window: a media shortcut, or the linked source itself. */
export interface CardReference {
  readonly force: boolean;
  readonly action?: MediaShortcut;
}

/**
 * Cards name their actions after their controls. An excerpt's controls open
 * its source at the pinned passage or moment, which the reader shows; a
 * recording's controls are its media shortcuts.
 */
export function cardReference(fromExcerpt: boolean, action: string): CardReference {
  if (fromExcerpt) return { force: true };
  switch (action) {
    case 'transcript':
      return { force: false, action: 'open-transcript' };
    case 'options':
      return { force: false, action: 'media-options' };
    default:
      return (MEDIA_SHORTCUTS as readonly string[]).includes(action)
        ? { force: false, action: action as MediaShortcut }
        : { force: false };
  }
}
