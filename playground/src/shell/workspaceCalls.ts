// The workspace page's wrappers of native commands. Most only name their
// command and its argument keys; the store's wrappers also keep the revision
// of the last load or save and send saves one at a time, because the store
// refuses a save whose revision is stale.

import { newDocument, withLibraryId, type LocalHistory, type WorkspaceDocument } from '../model/document';
import { savedWorkspaceDocument, type UndoHistory, withoutInlineImages, withoutLocalHistory } from '../model/undo';
import { invokeCommand } from './bridge';

/** The largest document text the store accepts. */
export const STORE_DOCUMENT_MAX_BYTES = 64 * 1024 * 1024;

/** A document with the revision it was stored under, as loads and sync cycles answer it. */
export interface SavedWorkspace {
  readonly revision: number;
  readonly document: WorkspaceDocument;
}

/**
 * The front end's complete check of a document that comes from outside the
 * editor: the same document back, or a thrown error whose message the user
 * sees. The document model supplies it; the call layer only applies it.
 */
export type WorkspaceValidator = (document: unknown) => WorkspaceDocument;

export interface SearchHit {
  readonly id: string;
  readonly title: string;
  readonly kind: string;
  readonly snippet: string;
}

/** A search page with its cursor as text, the form the search views page by. */
export interface SearchPage {
  readonly hits: readonly SearchHit[];
  readonly next_cursor: string | null;
  readonly pdf?: unknown;
}

interface NativeSearchPage {
  readonly hits: readonly SearchHit[];
  readonly next_cursor?: number | null;
  readonly pdf?: unknown;
}

export interface SavedRevision {
  readonly revision: number;
  readonly materials: number;
  readonly board_title: string;
}

export interface ArchivePreview {
  readonly id: string;
  readonly document: WorkspaceDocument;
  /** The root board of a project archive; null for a workspace archive. */
  readonly project_root: string | null;
}

export interface SyncCycle {
  readonly status: unknown;
  readonly projection: SavedWorkspace | null;
  readonly missing_originals: unknown;
}

let currentRevision = 0;

// The document as the last load found it in the store, until the first save
// after that load: the window saves once as it opens, and when that save
// would write back exactly what was loaded it is not sent. Sending it costs a
// large workspace a copy of its whole text in the page and a full write.
let loadedAsStored: WorkspaceDocument | undefined;

// Every save and synced save is appended here, so at most one runs at a time
// and each is sent with the revision its predecessor returned. The chain's
// last step is also what a search waits for.
let saveChain: Promise<unknown> = Promise.resolve();

type PreviousSave = { readonly failed: false } | { readonly failed: true; readonly failure: unknown };

function appendToSaveChain<Answer>(step: (previous: PreviousSave) => Promise<Answer>): Promise<Answer> {
  const stepDone = saveChain.then(
    () => step({ failed: false }),
    (failure: unknown) => step({ failed: true, failure }),
  );
  saveChain = stepDone;
  return stepDone;
}

let latestSaveToken = 0;

export interface SaveTicket {
  /** True while no save has started after the one this ticket was taken for. */
  isLatest(): boolean;
}

/**
 * Only the latest save may set the save status. The frame takes a ticket as
 * it starts each desktop save, before it calls `saveWorkspace`; when the save
 * settles it sets "Saved" or "Save failed" only while `ticket.isLatest()`, so
 * an older save that answers late never overwrites a newer one's status.
 */
export function nextSaveTicket(): SaveTicket {
  latestSaveToken += 1;
  const token = latestSaveToken;
  return { isLatest: () => token === latestSaveToken };
}

/**
 * The stored workspace, with a library identity, and its `localHistory`
 * still attached for the page frame to take apart; a new empty workspace when
 * nothing is stored yet, in which case the next save goes out with revision 0.
 */
export async function loadWorkspace(): Promise<WorkspaceDocument> {
  loadedAsStored = undefined;
  const saved = await invokeCommand<SavedWorkspace | null>('load_workspace');
  if (saved === null) return newDocument();
  currentRevision = saved.revision;
  const document = withLibraryId(saved.document);
  if (document === saved.document) loadedAsStored = document;
  return document;
}

// Members the window fills from its view as it saves; they are small.
const kViewStateMembers: ReadonlySet<string> = new Set(['boardViews', 'boardTrail', 'lastScreen']);

function sameHistory(stored: LocalHistory | undefined, history: UndoHistory): boolean {
  if (stored === undefined) return history.past.length === 0 && history.future.length === 0;
  return history.past === stored.past && history.future === stored.future;
}

/**
 * Whether saving `document` with `history` would write what `stored` holds.
 * A change replaces the members it touches, so every other member must be
 * the very value loaded; the view's members are compared by content.
 */
export function writesWhatIsStored(stored: WorkspaceDocument, document: WorkspaceDocument, history: UndoHistory): boolean {
  const members = new Set([...Object.keys(stored), ...Object.keys(document)]);
  members.delete('localHistory');
  for (const member of members) {
    const storedValue: unknown = stored[member as keyof WorkspaceDocument];
    const savedValue: unknown = document[member as keyof WorkspaceDocument];
    if (storedValue === savedValue) continue;
    if (!kViewStateMembers.has(member) || JSON.stringify(storedValue) !== JSON.stringify(savedValue)) return false;
  }
  return sameHistory(stored.localHistory, history);
}

/**
 * Saves the document with the newest 20 undo and redo states, the history cut
 * until the text fits the store's limit, so a save never fails because of the
 * history alone. The document is captured now; the save is sent once every
 * earlier save has settled. Resolves with the new revision; a failure leaves
 * the revision as it was.
 */
export function saveWorkspace(document: WorkspaceDocument, undoHistory: UndoHistory): Promise<number> {
  const stored = loadedAsStored;
  loadedAsStored = undefined;
  if (stored !== undefined && writesWhatIsStored(stored, document, undoHistory)) {
    return appendToSaveChain(async () => currentRevision);
  }
  return sendSave(savedWorkspaceDocument(document, undoHistory, STORE_DOCUMENT_MAX_BYTES));
}

function sendSave(sent: WorkspaceDocument): Promise<number> {
  return appendToSaveChain(async () => {
    const revision = await invokeCommand<number>('save_workspace', { revision: currentRevision, document: sent });
    currentRevision = revision;
    return revision;
  });
}

/**
 * Searches once the saves requested before it have settled, so the index
 * reflects them; fails with the last save's failure when that save failed.
 */
export async function searchWorkspace(
  query: string,
  inbox: boolean,
  cursor = '0',
  content = false,
): Promise<SearchPage> {
  await saveChain;
  const page = await invokeCommand<NativeSearchPage>('search_workspace', {
    query,
    inbox,
    cursor: Number(cursor),
    content,
  });
  const nextCursor = page.next_cursor;
  return { ...page, next_cursor: nextCursor === null || nextCursor === undefined ? null : String(nextCursor) };
}

/**
 * Stores a sync projection unless a local save has moved the revision since
 * the cycle began. `build` runs only when the projection's turn comes and
 * gives the document to store, or nothing to skip. Resolves with the stored
 * document, or null when nothing was stored.
 */
export function saveSyncedWorkspace(
  projection: SavedWorkspace,
  build: () => WorkspaceDocument | null | undefined,
): Promise<WorkspaceDocument | null> {
  loadedAsStored = undefined;
  return appendToSaveChain(async (previous) => {
    if (previous.failed) throw previous.failure;
    if (currentRevision !== projection.revision) return null;
    const document = build();
    if (!document) return null;
    const revision = await invokeCommand<number>('save_synced_workspace', {
      revision: projection.revision,
      document: withoutInlineImages(document),
    });
    currentRevision = revision;
    return document;
  });
}

/** Applies the validator so that its thrown error becomes a rejection. */
function validated(document: unknown, validate: WorkspaceValidator): Promise<WorkspaceDocument> {
  try {
    return Promise.resolve(validate(document));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

/** A saved version's document, without the undo states saved with it. */
export async function recoveryVersionDocument(revision: number): Promise<WorkspaceDocument> {
  return withoutLocalHistory(await invokeCommand<WorkspaceDocument>('recovery_document', { revision }));
}

/** A sync recovery copy's document, without its undo states, once it passes the validator. */
export async function syncRecoveryDocument(id: string, validate: WorkspaceValidator): Promise<WorkspaceDocument> {
  const document = await invokeCommand<unknown>('sync_recovery_document', { id });
  const isRecord = typeof document === 'object' && document !== null && !Array.isArray(document);
  return validated(isRecord ? withoutLocalHistory(document as WorkspaceDocument) : document, validate);
}

/** A sync cycle's projection document once it passes the validator. */
export function syncProjectionDocument(projection: SavedWorkspace, validate: WorkspaceValidator): Promise<WorkspaceDocument> {
  return validated(projection.document, validate);
}

/**
 * Asks for an archive and reads it; null when the user cancelled. A preview
 * whose document fails the validator is dropped natively before the
 * validator's failure is passed on.
 */
export async function prepareArchiveImport(validate: WorkspaceValidator): Promise<ArchivePreview | null> {
  const preview = await invokeCommand<ArchivePreview | null>('prepare_archive_import');
  if (preview === null) return null;
  try {
    return { ...preview, document: await validated(preview.document, validate) };
  } catch (failure) {
    await cancelArchiveImport(preview.id).catch(() => undefined);
    throw failure;
  }
}

/** Reports the capture destination, then opens or raises the Quick Capture window. */
export async function openQuickCapture(target: unknown): Promise<null> {
  // The window still opens when the destination cannot be reported; its
  // captures then go to the Inbox.
  await setQuickCaptureTarget(target).catch(() => undefined);
  return invokeCommand<null>('quick_capture_open');
}

export const closeWorkspace = () => invokeCommand<null>('close_workspace');

export const recoveryVersions = () => invokeCommand<SavedRevision[]>('recovery_versions');
export const rebuildWorkspaceSearch = () => invokeCommand<null>('rebuild_workspace_search');

export const pdfOriginalSize = (hash: string) => invokeCommand<number>('pdf_original_size', { hash });
export const readPdfRange = (hash: string, start: number, end: number) =>
  invokeCommand<ArrayBuffer>('read_pdf_range', { hash, start, end });
export const readOriginal = (hash: string) => invokeCommand<ArrayBuffer>('read_original', { hash });
export const readImage = (hash: string) => invokeCommand<string>('read_image', { hash });
export const exportOriginal = (hash: string, filename: string) =>
  invokeCommand<boolean>('export_original', { hash, filename });

export const fetchLinkPreview = (url: string) => invokeCommand<unknown>('fetch_link_preview', { url });
export const captureArticle = (url: string) => invokeCommand<unknown>('capture_article', { url });
export const setQuickCaptureTarget = (target: unknown) => invokeCommand<null>('set_quick_capture_target', { target });
export const quickCapturePending = () => invokeCommand<unknown[]>('quick_capture_pending');
export const quickCaptureAck = (ids: readonly string[]) => invokeCommand<null>('quick_capture_ack', { ids });

export const estimateProjectArchive = (document: WorkspaceDocument) =>
  invokeCommand<unknown>('estimate_project_archive', { document });
export const exportArchive = (document: WorkspaceDocument, projectRoot?: string) =>
  invokeCommand<boolean>('export_archive', { document, projectRoot });
export const cancelArchiveExport = () => invokeCommand<null>('cancel_archive_export');
export const createWorkspaceBackup = () => invokeCommand<null>('create_workspace_backup');
export const cancelArchiveImport = (id: string) => invokeCommand<null>('cancel_archive_import', { id });
export const finishArchiveImport = (id: string, isolated: boolean) =>
  invokeCommand<string | null>('finish_archive_import', { id, isolated });
export const checkForUpdatesOnLaunch = () => invokeCommand<null>('check_for_updates_on_launch');
export const installPreparedUpdate = () => invokeCommand<null>('install_prepared_update');
export const cancelPreparedUpdate = () => invokeCommand<null>('cancel_prepared_update');
export const cancelUpdateDownload = () => invokeCommand<null>('cancel_update_download');

export const syncStatus = () => invokeCommand<unknown>('sync_status');
export const connectSync = (origin: string, token: string) => invokeCommand<unknown>('connect_sync', { origin, token });
export const reconnectSync = (origin: string, token: string) =>
  invokeCommand<unknown>('reconnect_sync', { origin, token });
export const syncRecoveries = () => invokeCommand<unknown[]>('sync_recoveries');
export const exportSyncRecovery = (id: string) => invokeCommand<boolean>('export_sync_recovery', { id });
export const syncIssues = (after = 0) => invokeCommand<unknown[]>('sync_issues', { after });
export const syncWorkspace = () => invokeCommand<SyncCycle>('sync_workspace');
