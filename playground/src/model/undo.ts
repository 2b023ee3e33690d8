/**
 * Undo and redo over whole documents. A step keeps the complete document as it
 * was before the step; because the reducer never modifies a document, an old
 * document is a valid snapshot that shares every unchanged record with the
 * documents after it, so entries are held by reference, never copied.
 *
 * Everything here is a pure function of immutable values: the workspace
 * window holds the current `UndoHistory` (and, during a drag, the
 * `DragGesture`) and does the rest of each operation itself: putting a
 * document in place, redrawing, announcing and requesting a save.
 */

import { reduceGeometry, type PlacementChange } from './boardCommands';
import {
  type Id,
  type IdMap,
  LOCAL_HISTORY_MAX_STATES,
  type LocalHistory,
  type WorkspaceDocument,
} from './document';
import { columnMemberIds, layoutColumns } from '../board/layout';
import { jsonByteLength, utf8ByteLength } from './jsonSize';
import type { Material } from './material';

export interface UndoHistory {
  /** Documents undo can bring back, oldest first; the last is the next. */
  readonly past: readonly WorkspaceDocument[];
  /** Documents redo can bring back, oldest first; the last is the next. */
  readonly future: readonly WorkspaceDocument[];
}

/** Entries `past` keeps; recording beyond this drops the oldest. */
export const UNDO_HISTORY_MAX_STEPS = 50;
export const UNDO_ANNOUNCEMENT = 'Undid last canvas command';
export const REDO_ANNOUNCEMENT = 'Redid last canvas command';

export const EMPTY_UNDO_HISTORY: UndoHistory = { past: [], future: [] };

/** The history a workspace window starts with: the loaded one as it was saved, in desktop mode only. */
export function initialUndoHistory(saved: LocalHistory | undefined, desktop: boolean): UndoHistory {
  if (!desktop || saved === undefined) return EMPTY_UNDO_HISTORY;
  return { past: saved.past, future: saved.future };
}

/** Pushes the document before a step; any new step makes the redo entries unreachable. */
export function recordUndoStep(history: UndoHistory, before: WorkspaceDocument): UndoHistory {
  return { past: [...history.past, before].slice(-UNDO_HISTORY_MAX_STEPS), future: [] };
}

/** Where undo or redo leads: the document to put in place and the history after the move. */
export interface HistoryMove {
  readonly document: WorkspaceDocument;
  readonly history: UndoHistory;
}

/** The last entry of `past` with `current` kept for redo; none when there is nothing to undo. */
export function undo(history: UndoHistory, current: WorkspaceDocument): HistoryMove | undefined {
  const document = history.past.at(-1);
  if (document === undefined) return undefined;
  return { document, history: { past: history.past.slice(0, -1), future: [...history.future, current] } };
}

/** The last entry of `future` with `current` kept for undo; no cap applies, since the entry came from `past`. */
export function redo(history: UndoHistory, current: WorkspaceDocument): HistoryMove | undefined {
  const document = history.future.at(-1);
  if (document === undefined) return undefined;
  return { document, history: { past: [...history.past, current], future: history.future.slice(0, -1) } };
}

export interface DrawnSize {
  readonly w: number;
  readonly h: number;
  readonly rotation: number;
}

/** A running drag: the document when it started, and the sizes column members were drawn with then. */
export interface DragGesture {
  readonly base: WorkspaceDocument;
  readonly columnMemberSizes: ReadonlyMap<Id, DrawnSize>;
}

function drawnColumnMemberSizes(document: WorkspaceDocument): ReadonlyMap<Id, DrawnSize> {
  const members = columnMemberIds(document);
  const sizes = new Map<Id, DrawnSize>();
  if (members.size === 0) return sizes;
  for (const { id, w, h, rotation } of layoutColumns(document).placements) {
    if (members.has(id) && !sizes.has(id)) sizes.set(id, { w, h, rotation });
  }
  return sizes;
}

/** Starts a drag on `document`; a drag already running goes on unchanged. */
export function startGesture(running: DragGesture | undefined, document: WorkspaceDocument): DragGesture {
  return running ?? { base: document, columnMemberSizes: drawnColumnMemberSizes(document) };
}

/**
 * The document showing the drag's current state, never recorded. A card
 * pulled out of a column keeps the size it was drawn with there, unless the
 * change gives its own. Also used outside a drag, where nothing is kept.
 */
export function previewGesture(
  gesture: DragGesture | undefined,
  document: WorkspaceDocument,
  changes: IdMap<PlacementChange>,
  isolateGroup: boolean,
): WorkspaceDocument {
  const sizes = gesture?.columnMemberSizes;
  const completed =
    sizes === undefined || sizes.size === 0
      ? changes
      : Object.fromEntries(
          Object.entries(changes).map(([id, change]) => {
            const drawn = sizes.get(id);
            return [id, drawn === undefined ? change : { ...drawn, ...change }] as const;
          }),
        );
  return reduceGeometry(document, { type: 'geometry', changes: completed, isolateGroup });
}

/**
 * Ends a drag as one step: the base is recorded when the document is no
 * longer the base object, even when a preview moved a card back where it
 * began. The same history comes back when nothing is recorded.
 */
export function finishGesture(
  history: UndoHistory,
  gesture: DragGesture | undefined,
  document: WorkspaceDocument,
): UndoHistory {
  if (gesture === undefined || gesture.base === document) return history;
  return recordUndoStep(history, gesture.base);
}

/** The document to show once a drag is cancelled: its base, without a step. */
export function cancelGesture(gesture: DragGesture | undefined, document: WorkspaceDocument): WorkspaceDocument {
  return gesture?.base ?? document;
}

function withoutImage(material: Material): Material {
  const { image: _image, ...rest } = material;
  return rest;
}

/**
 * The document with `image` dropped from every material that has a stored
 * original, which holds the same picture; the same document when none has one.
 */
export function withoutInlineImages(document: WorkspaceDocument): WorkspaceDocument {
  // Every save runs this over every material: no pair is made for the many
  // that keep their value.
  const stripped: Array<readonly [Id, Material]> = [];
  for (const id of Object.keys(document.objects)) {
    const material = document.objects[id] as Material;
    if (Object.hasOwn(material, 'mediaHash') && Object.hasOwn(material, 'image')) {
      stripped.push([id, withoutImage(material)]);
    }
  }
  if (stripped.length === 0) return document;
  return { ...document, objects: { ...document.objects, ...Object.fromEntries(stripped) } };
}

/** The document without the undo history it carries in its stored form. */
export function withoutLocalHistory(document: WorkspaceDocument): WorkspaceDocument {
  if (!Object.hasOwn(document, 'localHistory')) return document;
  const { localHistory: _localHistory, ...rest } = document;
  return rest;
}

/** A document as a save carries it: without its own history and without inline images. */
function savedEntry(document: WorkspaceDocument): WorkspaceDocument {
  return withoutInlineImages(withoutLocalHistory(document));
}

// History entries never change, and each save carries up to forty of them:
// their saved forms are kept, so a save neither strips nor measures an entry
// that an earlier save already did.
const savedEntries = new WeakMap<WorkspaceDocument, WorkspaceDocument>();

function savedHistoryEntry(document: WorkspaceDocument): WorkspaceDocument {
  const known = savedEntries.get(document);
  if (known !== undefined) return known;
  const entry = savedEntry(document);
  savedEntries.set(document, entry);
  return entry;
}

/** The history a save carries: the entries nearest the present on each side, oldest first. */
export function savedLocalHistory(history: UndoHistory): LocalHistory {
  return {
    past: history.past.slice(-LOCAL_HISTORY_MAX_STATES).map(savedHistoryEntry),
    future: history.future.slice(-LOCAL_HISTORY_MAX_STATES).map(savedHistoryEntry),
  };
}

const HISTORY_MEMBER_OPENING = ',"localHistory":{"past":[';
const HISTORY_MEMBER_MIDDLE = '],"future":[';
const HISTORY_MEMBER_CLOSING = ']}}';

function listBytes(entryBytes: readonly number[]): number {
  return entryBytes.reduce((sum, bytes) => sum + bytes, 0) + Math.max(0, entryBytes.length - 1);
}

/**
 * The document a desktop save sends: without inline images, with the saved
 * undo history as its last member. The history is never a reason for a save
 * to fail: while the JSON text exceeds `maxBytes` (UTF-8), the entry farthest
 * from the present is dropped, from whichever side holds more, until it fits
 * or no entry is left. The document itself is never cut; a document too large
 * on its own is left for the store to refuse.
 */
export function savedWorkspaceDocument(
  document: WorkspaceDocument,
  history: UndoHistory,
  maxBytes: number,
): WorkspaceDocument {
  const base = savedEntry(document);
  const saved = savedLocalHistory(history);
  const past = [...saved.past];
  const future = [...saved.future];
  // Sizes are worked out without writing the text, which the bridge writes
  // once; records measured by an earlier save are not walked again.
  const pastBytes = past.map(jsonByteLength);
  const futureBytes = future.map(jsonByteLength);
  // The history is appended as the last member, so the text is the document's
  // text with its closing brace replaced by the member, and its size adds up.
  const fixedBytes =
    jsonByteLength(base) -
    1 +
    utf8ByteLength(HISTORY_MEMBER_OPENING + HISTORY_MEMBER_MIDDLE + HISTORY_MEMBER_CLOSING);
  const total = () => fixedBytes + listBytes(pastBytes) + listBytes(futureBytes);
  while (total() > maxBytes && past.length + future.length > 0) {
    if (past.length >= future.length) {
      past.shift();
      pastBytes.shift();
    } else {
      future.shift();
      futureBytes.shift();
    }
  }
  return { ...base, localHistory: { past, future } };
}
