// The view a material shows in, and the back-stack of views the user left by
// following links, so "Back to material" returns to where they were.

import type { Id } from '../../../model/document';
import type { SourceReaderState } from './MediaViews';
import type { MediaPlayerState } from './mediaPlayerState';

export type MaterialView =
  | { readonly kind: 'reader'; readonly id: Id; readonly writing: boolean }
  | { readonly kind: 'source'; readonly state: SourceReaderState }
  | { readonly kind: 'player'; readonly state: MediaPlayerState };

export type ReferenceEntry =
  | { readonly kind: 'material'; readonly id: Id; readonly writing: boolean }
  | { readonly kind: 'source'; readonly state: SourceReaderState };

export const LINKED_MATERIAL_UNAVAILABLE = 'The linked material is unavailable';

export function shownMaterialId(view: MaterialView | undefined): Id | undefined {
  if (view === undefined) return undefined;
  return view.kind === 'reader' ? view.id : view.state.id;
}

/** What the back-stack keeps of the view now shown: a source reader as itself, anything else as its material. */
export function referenceEntryOf(view: MaterialView): ReferenceEntry {
  if (view.kind === 'source') return { kind: 'source', state: view.state };
  if (view.kind === 'reader') return { kind: 'material', id: view.id, writing: view.writing };
  return { kind: 'material', id: view.state.id, writing: false };
}
