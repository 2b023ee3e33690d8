/**
 * Record updates shared by the material, source and evidence commands of the
 * reducer.
 *
 * Every helper leaves what it is given untouched and returns a new record or
 * document that shares everything it did not rebuild. Id-keyed maps are read
 * through `ownMember` and written with computed keys, spreads or
 * `Object.fromEntries`, never by assignment: evidence ids such as "__proto__"
 * and "constructor" are legal map keys and must stay ordinary members.
 */

import {
  type Board,
  boardOf,
  currentBoardId,
  type Id,
  type IdMap,
  ownMember,
  switchBoard,
  type WorkspaceDocument,
} from './document';
import { isValidPdfSelector } from './evidence';
import type { Material, SelectorChecks, SourceRevision } from './material';
import { isValidMediaLocator } from './transcripts';

/** Only materials of these kinds carry source revisions. */
const SOURCE_KINDS: ReadonlySet<string> = new Set(['source', 'pdf', 'audio', 'video']);

/** The checks `isValidEvidence` applies to PDF and media places. */
export const SELECTOR_CHECKS: SelectorChecks = { isValidPdfSelector, isValidMediaLocator };

export function isSourceKind(material: Material): boolean {
  return SOURCE_KINDS.has(material.kind);
}

export function isInTrash(document: WorkspaceDocument, materialId: Id): boolean {
  return ownMember(document.trash, materialId) !== undefined;
}

export function materialOf(document: WorkspaceDocument, id: Id): Material | undefined {
  return ownMember(document.objects, id);
}

export function revisionOf(document: WorkspaceDocument, id: Id): SourceRevision | undefined {
  return ownMember(document.sourceRevisions, id);
}

/** The map without the member `name`; copied through entries so any name is safe. */
export function withoutKey<T>(map: IdMap<T>, name: string): IdMap<T> {
  return Object.fromEntries(Object.entries(map).filter(([key]) => key !== name));
}

/** The record with `fields` merged over it; a field given as undefined removes that member. */
export function mergedRecord<T extends object>(record: T, fields: object): T {
  const cleared = Object.entries(fields)
    .filter(([, value]) => value === undefined)
    .map(([name]) => name);
  const merged = { ...record, ...fields };
  if (cleared.length === 0) return merged;
  return Object.fromEntries(Object.entries(merged).filter(([name]) => !cleared.includes(name))) as T;
}

export function withMaterial(document: WorkspaceDocument, material: Material): WorkspaceDocument {
  return { ...document, objects: { ...document.objects, [material.id]: material } };
}

export function withRevision(document: WorkspaceDocument, revision: SourceRevision): WorkspaceDocument {
  return { ...document, sourceRevisions: { ...document.sourceRevisions, [revision.id]: revision } };
}

/** The Inbox with `id` appended, unless it is there already. */
export function inboxWith(inbox: readonly Id[] | undefined, id: Id): readonly Id[] {
  const entries = inbox ?? [];
  return entries.includes(id) ? entries : [...entries, id];
}

/** The members that hold the current board at the top level of a document. */
const CURRENT_BOARD_MEMBERS: ReadonlySet<string> = new Set([
  'boardId',
  'boardTitle',
  'templateOrigin',
  'appearance',
  'snapToGrid',
  'placements',
  'edges',
  'sections',
]);

function membersWhere(document: WorkspaceDocument, keep: (name: string) => boolean): Partial<WorkspaceDocument> {
  return Object.fromEntries(Object.entries(document).filter(([name]) => keep(name)));
}

/**
 * `apply` run with board `boardId` current, for a change of that board and of
 * document-wide members, never of other boards. The result has the previously
 * current board current again exactly as it was, `boards` in its member order
 * with only `boardId` rebuilt, and a refusal (the same object back from
 * `apply`) gives back the very document that came in.
 */
export function onBoard(
  document: WorkspaceDocument,
  boardId: Id,
  apply: (document: WorkspaceDocument) => WorkspaceDocument,
): WorkspaceDocument {
  if (boardId === currentBoardId(document)) return apply(document);
  const switched = switchBoard(document, boardId);
  if (switched === document) return document;
  const applied = apply(switched);
  if (applied === switched) return document;
  const edited = boardOf(applied);
  const appliedBoards = applied.boards ?? {};
  const boards = Object.fromEntries(
    Object.keys(document.boards ?? {}).map((id) => [id, id === boardId ? edited : ownMember(appliedBoards, id)]),
  ) as IdMap<Board>;
  return {
    ...membersWhere(applied, (name) => !CURRENT_BOARD_MEMBERS.has(name)),
    ...membersWhere(document, (name) => CURRENT_BOARD_MEMBERS.has(name)),
    boards,
  } as WorkspaceDocument;
}

/**
 * JSON equality as far as JavaScript values can tell it: same type, arrays
 * element by element, objects by own member names and values in any order.
 */
export function isSameJson(first: unknown, second: unknown): boolean {
  if (first === second) return true;
  if (typeof first !== 'object' || typeof second !== 'object' || first === null || second === null) return false;
  if (Array.isArray(first) !== Array.isArray(second)) return false;
  const firstEntries = Object.entries(first).filter(([, value]) => value !== undefined);
  const secondRecord = second as Readonly<Record<string, unknown>>;
  const secondCount = Object.values(secondRecord).filter((value) => value !== undefined).length;
  if (firstEntries.length !== secondCount) return false;
  return firstEntries.every(([name, value]) => isSameJson(value, ownMember(secondRecord, name)));
}
