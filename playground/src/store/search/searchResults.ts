// What the search dialog lists: boards, sections and materials, merged from
// the native page and the page's own matching, ordered and cut to what shows.
// Plain functions over the document, so the dialog only draws them.
import { allBoards, boardOf, boardPathFrom, currentBoardId, ownMember, ROOT_BOARD_ID, type Board, type Id, type WorkspaceDocument } from '../../model/document';
import { locatorLabel, type Material, type MaterialKind, type MediaLocator, type PdfSelector, type SourceRevision } from '../../model/material';
import { materialMatches } from '../../board/overview';
import { activeRevision, isPhraseQuery, prefixMatches, textMatches, titleRank } from './searchText';

export type SearchScope = 'material' | 'content';

export interface SearchHitRecord {
  readonly id: string;
  readonly title: string;
  readonly kind: string;
  readonly snippet: string;
}

export interface PdfMatch {
  readonly id: Id;
  readonly revision: Id;
  readonly page: number;
  readonly snippet: string;
}

export interface PdfResults {
  readonly matches: readonly PdfMatch[];
  readonly indexing: boolean;
  readonly incomplete: boolean;
}

export interface NativeSearchPage {
  readonly hits: readonly SearchHitRecord[];
  readonly next_cursor: string | null;
  readonly pdf?: PdfResults;
}

/** "" for every kind; else "board", "section" or a material kind. */
export type TypeFilter = '' | 'board' | 'section' | MaterialKind;

export interface SearchFilters {
  readonly type: TypeFilter;
  /** A board id, or "" for every board. */
  readonly board: Id;
}

export const NO_FILTERS: SearchFilters = { type: '', board: '' };

/** Where inside a material the words were found. */
export type SearchTarget =
  | { readonly kind: 'cue'; readonly transcriptId: string; readonly cueId: string; readonly startMs: number }
  | { readonly kind: 'pdf'; readonly selector: PdfSelector }
  | { readonly kind: 'media'; readonly locator: MediaLocator };

export interface SearchLocation {
  readonly revision: Id;
  readonly target: SearchTarget;
  readonly label: string;
  readonly snippet: string;
}

export interface SearchPlace {
  readonly boardId: Id;
  readonly placementId: Id;
}

export interface SearchEntry {
  readonly key: string;
  readonly id: Id;
  readonly title: string;
  readonly kind: 'board' | 'section' | MaterialKind;
  /** The section's board. */
  readonly boardId?: Id;
  readonly here: boolean;
  readonly place?: SearchPlace;
  readonly location?: SearchLocation;
  readonly snippet?: string;
  readonly context?: string;
  /** For a board, the titles of the boards above it. */
  readonly parents?: string;
}

export interface SearchInput {
  readonly document: WorkspaceDocument;
  readonly scope: SearchScope;
  readonly query: string;
  readonly page: NativeSearchPage | undefined;
  /** A native search is under way and nothing has come back for this query yet. */
  readonly busy: boolean;
  readonly filters: SearchFilters;
  /** The board shown, absent off the board screen. */
  readonly currentBoard: Id | undefined;
  readonly recentKeys: readonly string[];
  readonly recentBoards: readonly Id[];
}

export const LOCAL_RESULTS_STEP = 40;
const SNIPPET_FROM_BODY_CHARS = 160;
const LOCATION_SNIPPET_CHARS = 220;
const RECENT_BOARDS_SHOWN = 5;
const UNTITLED_MATERIAL = 'Untitled';
const NOTE_LINE_TITLE_CHARS = 100;
const UNTITLED_SECTION = 'Untitled Section';
const UNTITLED_BOARD = 'Untitled board';
const CONTEXT_SEPARATOR = ' · ';
const PATH_SEPARATOR = ' / ';
const INBOX_CONTEXT = 'Inbox';

export const TYPE_FILTER_OPTIONS: readonly { readonly value: TypeFilter; readonly label: string }[] = [
  { value: '', label: 'All content' },
  { value: 'board', label: 'Boards' },
  { value: 'section', label: 'Sections' },
  { value: 'note', label: 'Notes' },
  { value: 'document', label: 'Documents' },
  { value: 'excerpt', label: 'Quotes' },
  { value: 'source', label: 'References' },
  { value: 'pdf', label: 'PDFs' },
  { value: 'audio', label: 'Audio and voice notes' },
  { value: 'video', label: 'Video' },
  { value: 'image', label: 'Images' },
  { value: 'checklist', label: 'Checklists' },
  { value: 'file', label: 'Files' },
  { value: 'swatch', label: 'Color swatches' },
];

const isTrashed = (document: WorkspaceDocument, id: Id) => document.trash !== undefined && Object.hasOwn(document.trash, id);

function liveMaterial(document: WorkspaceDocument, id: Id): Material | undefined {
  const material = ownMember(document.objects, id);
  return material === undefined || isTrashed(document, id) ? undefined : material;
}

export function boardTitle(document: WorkspaceDocument, boardId: Id): string {
  return boardOf(document, boardId)?.boardTitle || UNTITLED_BOARD;
}

/** The board titles from the root down to the board, joined for display. */
export function boardPathText(document: WorkspaceDocument, boardId: Id): string {
  return boardPathFrom(document, boardId).map((id) => boardTitle(document, id)).join(PATH_SEPARATOR);
}

interface PlacementIndex {
  /** Board id to material id to the first placement that shows it there. */
  readonly placements: ReadonlyMap<Id, ReadonlyMap<Id, Id>>;
  /** Board id to the first live board card that opens it. */
  readonly linking: ReadonlyMap<Id, Material>;
}

// Every keystroke asks the same document again; documents are never changed
// in place, so one index per document serves them all.
const placementIndexes = new WeakMap<WorkspaceDocument, PlacementIndex>();

function placementIndex(document: WorkspaceDocument): PlacementIndex {
  const known = placementIndexes.get(document);
  if (known !== undefined) return known;
  const placements = new Map<Id, Map<Id, Id>>();
  for (const [boardId, board] of allBoards(document)) {
    const shown = new Map<Id, Id>();
    for (const placement of board.placements) if (!shown.has(placement.objectId)) shown.set(placement.objectId, placement.id);
    placements.set(boardId, shown);
  }
  const linking = new Map<Id, Material>();
  for (const material of Object.values(document.objects)) {
    const target = material.targetBoardId;
    if (target !== undefined && !linking.has(target) && !isTrashed(document, material.id)) linking.set(target, material);
  }
  const index = { placements, linking };
  placementIndexes.set(document, index);
  return index;
}

function linkingMaterial(document: WorkspaceDocument, boardId: Id): Material | undefined {
  return placementIndex(document).linking.get(boardId);
}

function isPlacedOn(document: WorkspaceDocument, boardId: Id | undefined, materialId: Id): boolean {
  return boardId !== undefined && placementIndex(document).placements.get(boardId)?.has(materialId) === true;
}

function isBlankRoot(id: Id, board: Board): boolean {
  return (
    id === ROOT_BOARD_ID &&
    board.boardTitle === '' &&
    board.placements.length === 0 &&
    board.edges.length === 0 &&
    (board.sections?.length ?? 0) === 0
  );
}

function boardEntries(input: SearchInput, query: string): SearchEntry[] {
  const { document, scope, filters } = input;
  if (scope === 'content' && filters.type !== '' && filters.type !== 'board') return [];
  const entries: SearchEntry[] = [];
  for (const [id, board] of allBoards(document)) {
    if (isBlankRoot(id, board)) continue;
    if (scope === 'content' && filters.board !== '' && filters.board !== id) continue;
    const linking = linkingMaterial(document, id);
    const text = [board.boardTitle, linking?.title ?? ''].join(' ');
    const trimmed = query.trim();
    if (trimmed !== '' && !(scope === 'content' ? textMatches(query, text) : prefixMatches(trimmed, text))) continue;
    const path = boardPathFrom(document, id);
    entries.push({
      key: `board:${id}`,
      id,
      title: board.boardTitle || UNTITLED_BOARD,
      kind: 'board',
      here: linking !== undefined && isPlacedOn(document, input.currentBoard, linking.id),
      parents: path.slice(0, -1).map((parent) => boardTitle(document, parent)).join(PATH_SEPARATOR),
    });
  }
  return entries;
}

function sectionEntries(input: SearchInput, query: string): SearchEntry[] {
  const { document, filters } = input;
  if (input.scope !== 'content' || query.trim() === '' || (filters.type !== '' && filters.type !== 'section')) return [];
  const entries: SearchEntry[] = [];
  for (const [boardId, board] of allBoards(document)) {
    if (filters.board !== '' && filters.board !== boardId) continue;
    for (const section of board.sections ?? []) {
      if (!textMatches(query, section.title ?? '')) continue;
      entries.push({
        key: `section:${boardId}:${section.id}`,
        id: section.id,
        title: section.title || UNTITLED_SECTION,
        kind: 'section',
        boardId,
        here: boardId === input.currentBoard,
        context: boardPathText(document, boardId),
      });
    }
  }
  return entries;
}

function revisionsOf(document: WorkspaceDocument, material: Material): SourceRevision[] {
  const all = Object.values(document.sourceRevisions ?? {}).filter((revision) => revision.sourceId === material.id);
  const active = activeRevision(document, material);
  return active === undefined ? all : [active, ...all.filter((revision) => revision !== active)];
}

function cueLocation(query: string, revision: SourceRevision): SearchLocation | undefined {
  for (const transcriptId of Object.values(revision.activeTranscripts ?? {})) {
    const transcript = revision.transcripts?.find((candidate) => candidate.id === transcriptId);
    for (const segment of transcript?.raw ?? []) {
      const text = ownMember(transcript?.edits, segment.id) ?? segment.text;
      if (!textMatches(query, text)) continue;
      return {
        revision: revision.id,
        target: { kind: 'cue', transcriptId, cueId: segment.id, startMs: segment.startMs },
        label: locatorLabel({ kind: 'time', seconds: segment.startMs / 1000 }),
        snippet: text.slice(0, LOCATION_SNIPPET_CHARS),
      };
    }
  }
  return undefined;
}

function highlightLocation(query: string, revisions: readonly SourceRevision[]): SearchLocation | undefined {
  for (const revision of revisions) {
    const highlight = revision.pdfHighlights?.find((candidate) => textMatches(query, candidate.text));
    if (highlight === undefined) continue;
    return {
      revision: revision.id,
      target: { kind: 'pdf', selector: highlight.selector },
      label: locatorLabel(highlight.selector),
      snippet: highlight.text.slice(0, LOCATION_SNIPPET_CHARS),
    };
  }
  return undefined;
}

function captureLocation(query: string, revision: SourceRevision): SearchLocation | undefined {
  const capture = revision.mediaCaptures?.find((candidate) => candidate.text !== undefined && textMatches(query, candidate.text));
  if (capture === undefined) return undefined;
  return {
    revision: revision.id,
    target: { kind: 'media', locator: capture.locator },
    label: locatorLabel(capture.locator),
    snippet: (capture.text ?? '').slice(0, LOCATION_SNIPPET_CHARS),
  };
}

type LocationMatch = { readonly matched: false } | { readonly matched: true; readonly location?: SearchLocation };

/** Where inside the material the words occur; a match on the material's own title and body has no place. */
export function locationMatch(document: WorkspaceDocument, material: Material, query: string): LocationMatch {
  const active = activeRevision(document, material);
  if (active !== undefined && textMatches(query, `${material.title}\n${material.body}`)) return { matched: true };
  const location =
    (active === undefined ? undefined : cueLocation(query, active)) ??
    highlightLocation(query, revisionsOf(document, material)) ??
    (active === undefined ? undefined : captureLocation(query, active));
  return location === undefined ? { matched: false } : { matched: true, location };
}

function passesPhrase(document: WorkspaceDocument, material: Material, query: string): boolean {
  const revisionTexts = revisionsOf(document, material).map((revision) => revision.text ?? '');
  const text = [material.title, material.body, material.url ?? '', material.evidence?.selectedText ?? '', ...revisionTexts].join('\n');
  return textMatches(query, text) || locationMatch(document, material, query).matched;
}

function candidateMaterials(document: WorkspaceDocument): Material[] {
  return Object.values(document.objects).filter((material) => material !== undefined && !isTrashed(document, material.id));
}

/** The material ids to list, in order, before kind and board filters. */
function materialCandidates(input: SearchInput, query: string): Id[] {
  const { document, page } = input;
  const candidates = candidateMaterials(document);
  const trimmed = query.trim();
  if (trimmed === '') return candidates.map((material) => material.id);
  const phrase = input.scope === 'content' && isPhraseQuery(query);
  const prefixed = (materials: readonly Material[]) =>
    materialMatches(document, materials, trimmed)
      .filter((material) => !phrase || passesPhrase(document, material, query))
      .map((material) => material.id);
  const onCurrentBoard = () => candidates.filter((material) => isPlacedOn(document, input.currentBoard, material.id));
  if (page !== undefined) {
    const pdfIds = (page.pdf?.matches ?? [])
      .filter((match) => ownMember(document.objects, match.id)?.activeRevisionId === match.revision)
      .map((match) => match.id);
    return [...prefixed(onCurrentBoard()), ...page.hits.map((hit) => hit.id), ...pdfIds];
  }
  return prefixed(input.busy ? onCurrentBoard() : candidates);
}

function placeOf(input: SearchInput, materialId: Id): SearchPlace | undefined {
  const { placements } = placementIndex(input.document);
  let first: SearchPlace | undefined;
  for (const [boardId, shown] of placements) {
    if (input.filters.board !== '' && boardId !== input.filters.board) continue;
    const placementId = shown.get(materialId);
    if (placementId === undefined) continue;
    const place = { boardId, placementId };
    if (boardId === input.currentBoard) return place;
    first ??= place;
  }
  return first;
}

function pdfLocation(page: NativeSearchPage | undefined, material: Material): SearchLocation | undefined {
  const match = page?.pdf?.matches.find((candidate) => candidate.id === material.id && candidate.revision === material.activeRevisionId);
  if (match === undefined) return undefined;
  const selector: PdfSelector = { kind: 'pdf', page: match.page, rects: [] };
  return { revision: match.revision, target: { kind: 'pdf', selector }, label: locatorLabel(selector), snippet: match.snippet };
}

function contentDetails(input: SearchInput, material: Material, query: string): Partial<SearchEntry> {
  const { document, page } = input;
  const place = placeOf(input, material.id);
  const matched = query.trim() === '' ? undefined : locationMatch(document, material, query);
  const location = (matched?.matched === true ? matched.location : undefined) ?? pdfLocation(page, material);
  const hit = page?.hits.find((candidate) => candidate.id === material.id);
  const snippet = location?.snippet ?? hit?.snippet ?? material.body.slice(0, SNIPPET_FROM_BODY_CHARS);
  const where =
    place !== undefined ? boardPathText(document, place.boardId) : (document.inbox ?? []).includes(material.id) ? INBOX_CONTEXT : undefined;
  const context = [where, location?.label].filter((part): part is string => part !== undefined && part !== '').join(CONTEXT_SEPARATOR);
  return {
    ...(place === undefined ? {} : { place }),
    ...(location === undefined ? {} : { location }),
    ...(snippet === '' ? {} : { snippet }),
    ...(context === '' ? {} : { context }),
  };
}

/** A note written without a title goes by its first line of text, as on its card. */
export function materialTitle(material: Material): string {
  if (material.title !== '') return material.title;
  const firstLine = material.kind === 'note' ? material.body.split('\n').find((line) => line.trim() !== '') : undefined;
  return firstLine === undefined ? UNTITLED_MATERIAL : firstLine.trim().slice(0, NOTE_LINE_TITLE_CHARS);
}

function materialEntries(input: SearchInput, query: string, taken: Set<string>): SearchEntry[] {
  const { document, scope, filters } = input;
  const entries: SearchEntry[] = [];
  for (const id of materialCandidates(input, query)) {
    const material = liveMaterial(document, id);
    const key = `material:${id}`;
    if (material === undefined || material.kind === 'board' || taken.has(key)) continue;
    if (scope === 'content' && filters.type !== '' && material.kind !== filters.type) continue;
    if (scope === 'content' && filters.board !== '' && !isPlacedOn(document, filters.board, id)) continue;
    taken.add(key);
    entries.push({
      key,
      id,
      title: materialTitle(material),
      kind: material.kind,
      here: isPlacedOn(document, input.currentBoard, id),
      ...(scope === 'content' ? contentDetails(input, material, query) : {}),
    });
  }
  return entries;
}

/** Every entry of the search, ordered; `shownResults` cuts it to what shows. */
export function searchEntries(input: SearchInput): SearchEntry[] {
  const query = input.query;
  const trimmed = query.trim();
  const taken = new Set<string>();
  const boards = boardEntries(input, query);
  const sections = sectionEntries(input, query);
  for (const entry of [...boards, ...sections]) taken.add(entry.key);
  const all = [...boards, ...sections, ...materialEntries(input, query, taken)];
  if (trimmed === '') return input.scope === 'content' ? [] : recentEntries(input, all);
  return all
    .map((entry, index) => ({ entry, index, rank: titleRank(entry.title, trimmed) }))
    .sort((a, b) => Number(b.entry.here) - Number(a.entry.here) || a.rank - b.rank || a.index - b.index)
    .map(({ entry }) => entry);
}

function recentEntries(input: SearchInput, all: readonly SearchEntry[]): SearchEntry[] {
  const byKey = new Map(all.map((entry) => [entry.key, entry]));
  const boardKeys = input.recentBoards
    .filter((id) => id !== input.currentBoard)
    .slice(0, RECENT_BOARDS_SHOWN)
    .map((id) => `board:${id}`);
  const shown: SearchEntry[] = [];
  for (const key of [...input.recentKeys, ...boardKeys]) {
    const entry = byKey.get(key);
    if (entry === undefined || shown.includes(entry)) continue;
    shown.push(entry);
  }
  return shown;
}

export interface ShownResults {
  readonly entries: readonly SearchEntry[];
  readonly more: boolean;
}

/** All entries once a native page came back (it pages itself), else the first `visible`. */
export function shownResults(entries: readonly SearchEntry[], page: NativeSearchPage | undefined, visible: number): ShownResults {
  if (page !== undefined) return { entries, more: page.next_cursor !== null };
  return { entries: entries.slice(0, visible), more: entries.length > visible };
}

/** Each board's path, for the board filter. */
export function boardScopeOptions(document: WorkspaceDocument): { readonly value: Id; readonly label: string }[] {
  return allBoards(document).map(([id]) => ({ value: id, label: boardPathText(document, id) }));
}

/** The current board id, when it names a board of the document. */
export function shownBoard(document: WorkspaceDocument, boardShown: boolean): Id | undefined {
  return boardShown ? currentBoardId(document) : undefined;
}

/** Puts a key first among at most twelve. */
export function rememberResult(recent: readonly string[], key: string): string[] {
  return [key, ...recent.filter((other) => other !== key)].slice(0, 12);
}
