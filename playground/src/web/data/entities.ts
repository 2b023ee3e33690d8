/**
 * The library's entity map, as the server pages it out, turned back into a
 * workspace document. There is no base document to rebuild onto, so the root
 * board is always current, the document carries no view state, and anything
 * that cannot be placed (a list entry of a board the map lacks) fails the
 * whole snapshot rather than vanishing from it.
 */

import { ROOT_BOARD_ID, type DocumentVersion, type WorkspaceDocument } from '../../model/document';
import { validateWorkspace } from '../../model/validate';
import { isRecord, WebApiError } from './request';

const MAP_KINDS = {
  object: 'objects',
  project: 'projects',
  relationship: 'relationships',
  source: 'sourceRevisions',
  trash: 'trash',
} as const;
type MapKind = keyof typeof MAP_KINDS;
type MapName = (typeof MAP_KINDS)[MapKind];

const LIST_KINDS = ['placements', 'edges', 'sections'] as const;
type ListKind = (typeof LIST_KINDS)[number];

const BOARD_FIELDS = ['boardTitle', 'templateOrigin', 'appearance', 'snapToGrid'] as const;
const SCHEMA_KEY = 'canvas/schema';
const VERSION_2_KINDS: ReadonlySet<unknown> = new Set(['checklist', 'swatch']);

interface ListEntry {
  readonly key: string;
  readonly kind: ListKind;
  readonly boardId: string;
  readonly order: number;
  readonly item: unknown;
}

type BoardRecord = Record<string, unknown> & Record<ListKind, unknown[]>;

/** What the walk over the map collects, before the lists are put in order. */
interface Collected {
  readonly boards: Map<string, BoardRecord>;
  readonly maps: Record<MapName, Map<string, unknown>>;
  readonly inbox: [string, number][];
  readonly lists: ListEntry[];
  schema: unknown;
}

/** A number to sort by: the value itself when it is a finite number, else 0. */
function sortNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function compareText(left: string, right: string): number {
  if (left === right) return 0;
  return left < right ? -1 : 1;
}

function boardFrom(value: unknown): BoardRecord {
  const board: BoardRecord = { placements: [], edges: [], sections: [] };
  if (!isRecord(value)) return board;
  for (const name of BOARD_FIELDS) if (Object.hasOwn(value, name)) board[name] = value[name];
  return board;
}

function listEntry(key: string, kind: ListKind, boardId: string, value: unknown): ListEntry {
  const order = isRecord(value) ? sortNumber(value.order) : 0;
  const item = isRecord(value) ? value.item : undefined;
  return { key, kind, boardId, order, item };
}

function collectEntry(collected: Collected, key: string, value: unknown): void {
  if (key === SCHEMA_KEY) collected.schema = value;
  const [kind = '', id] = key.split('/');
  if (id === undefined) return;
  if (kind === 'board') collected.boards.set(id, boardFrom(value));
  else if (Object.hasOwn(MAP_KINDS, kind)) collected.maps[MAP_KINDS[kind as MapKind]].set(id, value);
  else if (kind === 'inbox') collected.inbox.push([id, sortNumber(value)]);
  else if ((LIST_KINDS as readonly string[]).includes(kind)) collected.lists.push(listEntry(key, kind as ListKind, id, value));
}

function collect(entries: Iterable<[string, unknown]>): Collected {
  const collected: Collected = {
    boards: new Map(),
    maps: { objects: new Map(), projects: new Map(), relationships: new Map(), sourceRevisions: new Map(), trash: new Map() },
    inbox: [],
    lists: [],
    schema: undefined,
  };
  for (const [key, value] of entries) collectEntry(collected, key, value);
  return collected;
}

/** Appends every list entry to its board, lowest order first, equal orders by entity key. */
function fillLists(boards: Map<string, BoardRecord>, lists: ListEntry[]): void {
  const ordered = [...lists].sort((left, right) => left.order - right.order || compareText(left.key, right.key));
  for (const entry of ordered) {
    const board = boards.get(entry.boardId);
    if (board === undefined) throw new WebApiError(422, 'invalid_workspace');
    board[entry.kind].push(entry.item);
  }
}

function inboxIds(inbox: [string, number][]): string[] {
  const ordered = [...inbox].sort(([leftId, left], [rightId, right]) => left - right || compareText(leftId, rightId));
  return ordered.map(([id]) => id);
}

function hasColumn(board: BoardRecord): boolean {
  return board.sections.some((section) => isRecord(section) && section.layout === 'vertical');
}

function hasVersion2Material(material: unknown): boolean {
  return isRecord(material) && (VERSION_2_KINDS.has(material.kind) || Object.hasOwn(material, 'slot'));
}

function documentVersion(collected: Collected): DocumentVersion {
  if (collected.schema === 2) return 2;
  if ([...collected.boards.values()].some(hasColumn)) return 2;
  return [...collected.maps.objects.values()].some(hasVersion2Material) ? 2 : 1;
}

/** The root board's fields for the top level of the document; an absent root is an empty, untitled board. */
function rootFields(root: BoardRecord | undefined): Record<string, unknown> {
  return root ?? { boardTitle: '', placements: [], edges: [] };
}

function assemble(collected: Collected): Record<string, unknown> {
  const { boards, maps } = collected;
  const otherBoards = [...boards].filter(([id]) => id !== ROOT_BOARD_ID);
  return {
    version: documentVersion(collected),
    ...rootFields(boards.get(ROOT_BOARD_ID)),
    objects: Object.fromEntries(maps.objects),
    projects: Object.fromEntries(maps.projects),
    relationships: Object.fromEntries(maps.relationships),
    sourceRevisions: Object.fromEntries(maps.sourceRevisions),
    trash: Object.fromEntries(maps.trash),
    inbox: inboxIds(collected.inbox),
    boards: Object.fromEntries(otherBoards),
  };
}

/**
 * The document an entity map describes, walked in the order the server sent
 * it. Throws `WebApiError(422, "invalid_workspace")` for a list entry whose
 * board is missing, and the validator's error for any other broken rule.
 */
export function documentFromEntities(entries: Iterable<[string, unknown]>): WorkspaceDocument {
  const collected = collect(entries);
  fillLists(collected.boards, collected.lists);
  return validateWorkspace(assemble(collected));
}
