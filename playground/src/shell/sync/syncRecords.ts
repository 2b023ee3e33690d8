// What the sync dialog reads of the native records, and the words it builds
// from them. Native answers arrive as plain JSON, so every field is read
// defensively: a missing or mistyped field counts as absent.

import type { Id } from '../../model/document';
import type { SyncStatus } from '../frame/background/syncLoop';

export const SYNC_TEXTS = {
  title: 'Workspace sync',
  checking: 'Checking for changes…',
  reconnectRequired: 'Reconnect with a fresh pairing code to sync this restored workspace.',
  paused: 'Sync paused',
  restoring: 'Preparing the restored workspace…',
  pendingSuffix: ' changes waiting to upload',
  nothingPending: 'No changes waiting to upload',
  recoveriesHeading: 'Local recovery copies',
  recoveriesNote: 'Open a copy as a separate board to review your work alongside the restored workspace.',
  openRecovery: 'Open as separate board',
  exportWorkspace: 'Export workspace',
  exportOperations: 'Export operations',
  recoveryOpened: 'Recovery copy opened.',
  workspaceSaved: 'Workspace archive saved.',
  operationsSaved: 'Operations saved.',
  issuesNote: 'Your local edits are saved below. The board opens the accepted version.',
  workspaceChange: 'Workspace change',
  untitledDraft: 'untitled draft',
  savedToInbox: 'Saved to Inbox',
  yourChanges: 'Your changes',
  serverVersion: 'Server version',
  showMore: 'Show more changes',
  reconnect: 'Reconnect',
  syncNow: 'Sync now',
} as const;

/** One line for the bound workspace: the first state that applies. */
export function syncStatusLine(status: SyncStatus, busy: boolean, error: string): string {
  if (busy) return SYNC_TEXTS.checking;
  if (status.reconnect_required === true) return SYNC_TEXTS.reconnectRequired;
  if (error !== '') return SYNC_TEXTS.paused;
  if (status.restoring === true) return SYNC_TEXTS.restoring;
  const pending = countOf(status.pending);
  // The same words for every count, one included.
  return pending > 0 ? `${pending}${SYNC_TEXTS.pendingSuffix}` : SYNC_TEXTS.nothingPending;
}

export function countOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

export function missingOriginalsLine(count: number): string {
  return `${count} ${count === 1 ? 'original is' : 'originals are'} unavailable on the server.`;
}

export function issuesHeading(count: number): string {
  return `${count} ${count === 1 ? 'change to review' : 'changes to review'}`;
}

export interface RecoverySummary {
  readonly id: string;
  readonly createdAt: string;
  readonly operations: number;
}

function fieldsOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

export function readRecoveries(answer: unknown): RecoverySummary[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry) => {
    const fields = fieldsOf(entry);
    const id = textOf(fields.id);
    if (id === undefined) return [];
    return [{ id, createdAt: textOf(fields.created_at) ?? '', operations: countOf(fields.operations) }];
  });
}

export function recoverySummaryLine(recovery: RecoverySummary): string {
  const created = new Date(recovery.createdAt);
  const when = Number.isNaN(created.getTime()) ? recovery.createdAt : created.toLocaleString();
  const changes = recovery.operations === 1 ? 'change' : 'changes';
  return `${when} · ${recovery.operations} saved ${changes}`;
}

export interface IssueChange {
  readonly key: string;
  readonly after: unknown;
}

export interface SyncIssue {
  /** The page cursor: the next page starts after the last listed id. */
  readonly id: number;
  readonly opId: string;
  readonly changes: readonly unknown[];
  readonly receipt: Record<string, unknown>;
}

export function readIssues(answer: unknown): SyncIssue[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry) => {
    const fields = fieldsOf(entry);
    const operation = fieldsOf(fields.operation);
    const opId = textOf(operation.op_id);
    if (typeof fields.id !== 'number' || opId === undefined) return [];
    const changes = Array.isArray(operation.changes) ? operation.changes : [];
    return [{ id: fields.id, opId, changes, receipt: fieldsOf(fields.receipt) }];
  });
}

/** Appends a later page, leaving out operations that are listed already. */
export function appendIssues(listed: readonly SyncIssue[], page: readonly SyncIssue[]): SyncIssue[] {
  const known = new Set(listed.map((issue) => issue.opId));
  return [...listed, ...page.filter((issue) => !known.has(issue.opId))];
}

export function issueSummary(issue: SyncIssue): string {
  const entity = textOf(issue.receipt.entity);
  if (entity !== undefined) return entity;
  return textOf(fieldsOf(issue.changes[0]).key) ?? SYNC_TEXTS.workspaceChange;
}

/** The receipt's reason code, read with blanks for underscores. */
export function issueCode(issue: SyncIssue): string | undefined {
  return textOf(issue.receipt.code)?.replaceAll('_', ' ');
}

export function isConflict(issue: SyncIssue): boolean {
  return issue.receipt.status === 'conflict';
}

/** A note or document draft kept in an issue, to be saved again as a new material. */
export interface RecoveredDraft {
  readonly id: Id;
  readonly title: string;
  readonly body: string;
  readonly kind: 'note' | 'document';
}

export function recoveredDrafts(issue: SyncIssue): RecoveredDraft[] {
  return issue.changes.flatMap((change, index) => {
    const fields = fieldsOf(change);
    const key = textOf(fields.key);
    const after = fieldsOf(fields.after);
    const { kind, title, body } = after;
    if (key === undefined || !key.startsWith('object/')) return [];
    if ((kind !== 'note' && kind !== 'document') || typeof title !== 'string' || typeof body !== 'string') return [];
    return [{ id: `sync-${issue.opId}-${index}`, title, body, kind }];
  });
}

export function saveDraftLabel(draft: RecoveredDraft): string {
  return `Save ${draft.title === '' ? SYNC_TEXTS.untitledDraft : draft.title} to Inbox`;
}

export function indentedJson(value: unknown): string {
  return JSON.stringify(value ?? null, null, 2);
}
