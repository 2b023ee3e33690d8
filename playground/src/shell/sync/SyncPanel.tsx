// The "Workspace sync" dialog: the bound library and its state, the pairing
// and reconnect forms, the local recovery copies a re-binding kept, and the
// changes the server refused, with the drafts in them that can be saved again.
// The frame owns every native flow; the panel lists and calls back.

import { RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { rejectionText } from '../bridge';
import { Dialog } from '../controls';
import type { SyncStatus } from '../frame/background/syncLoop';
import { syncIssues, syncRecoveries } from '../workspaceCalls';
import { SyncConnectForm } from './SyncConnectForm';
import {
  SYNC_TEXTS,
  appendIssues,
  countOf,
  indentedJson,
  isConflict,
  issueCode,
  issueSummary,
  issuesHeading,
  missingOriginalsLine,
  readIssues,
  readRecoveries,
  recoveredDrafts,
  recoverySummaryLine,
  saveDraftLabel,
  syncStatusLine,
  type RecoveredDraft,
  type RecoverySummary,
  type SyncIssue,
} from './syncRecords';
import './syncPanel.css';

/** A recovery-copy action; `false` means the user dismissed its dialog. */
type RecoveryAction = (id: string) => Promise<boolean | undefined | void>;

export interface SyncPanelProps {
  readonly status: SyncStatus | undefined;
  readonly busy: boolean;
  readonly error: string;
  readonly missingOriginals: unknown;
  /** Resolves true once the workspace is paired. */
  readonly onConnect: (origin: string, token: string, reconnect: boolean) => Promise<boolean>;
  readonly onSync: () => void;
  readonly onRecover: (draft: RecoveredDraft) => Promise<unknown>;
  readonly onExportOperations: RecoveryAction;
  readonly onExportWorkspace: RecoveryAction;
  readonly onImportRecovery: RecoveryAction;
}

export function SyncDialog({ onClose, ...panel }: SyncPanelProps & { readonly onClose: () => void }) {
  return (
    <Dialog title={SYNC_TEXTS.title} className="workspace-utility" onClose={onClose}>
      <SyncPanel {...panel} />
    </Dialog>
  );
}

export function SyncPanel(props: SyncPanelProps) {
  const { status, busy, error, missingOriginals, onConnect, onSync } = props;
  const [reconnecting, setReconnecting] = useState(false);

  if (status === undefined) {
    return (
      <div className="workspace-utility-body sync-panel">
        <SyncConnectForm origin="" busy={busy} reconnect={false} connect={(origin, token) => void onConnect(origin, token, false)} />
        <SyncError text={error} />
      </div>
    );
  }

  const missing = countOf(missingOriginals);
  const reconnect = async (origin: string, token: string) => {
    if (await onConnect(origin, token, true)) setReconnecting(false);
  };
  return (
    <div className="workspace-utility-body sync-panel">
      <p className="sync-summary">
        <strong>{status.title ?? ''}</strong>
        <span>{syncStatusLine(status, busy, error)}</span>
      </p>
      {missing > 0 ? <p className="sync-missing">{missingOriginalsLine(missing)}</p> : null}
      {reconnecting ? (
        <SyncConnectForm
          origin={status.origin ?? ''}
          busy={busy}
          reconnect
          cancel={() => setReconnecting(false)}
          connect={(origin, token) => void reconnect(origin, token)}
        />
      ) : null}
      {countOf(status.recoveries) > 0 ? <RecoveryCopies {...props} status={status} /> : null}
      {countOf(status.issues) > 0 ? <ChangesToReview count={countOf(status.issues)} onRecover={props.onRecover} /> : null}
      <div className="workspace-utility-actions">
        {reconnecting ? null : (
          <button type="button" disabled={busy} onClick={() => setReconnecting(true)}>
            {SYNC_TEXTS.reconnect}
          </button>
        )}
        <button type="button" disabled={busy || status.reconnect_required === true} onClick={onSync}>
          <RefreshCw size={14} aria-hidden="true" />
          {SYNC_TEXTS.syncNow}
        </button>
      </div>
      <SyncError text={error} />
    </div>
  );
}

function SyncError({ text }: { readonly text: string }) {
  return text === '' ? null : (
    <p className="sync-error" role="alert">
      {text}
    </p>
  );
}

/** Drops answers that arrive after the panel closed. */
function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

function RecoveryCopies({
  status,
  busy,
  onImportRecovery,
  onExportWorkspace,
  onExportOperations,
}: SyncPanelProps & { readonly status: SyncStatus }) {
  const [copies, setCopies] = useState<RecoverySummary[]>([]);
  const [actionRunning, setActionRunning] = useState(false);
  const [note, setNote] = useState('');
  const runningRef = useRef(false);
  const mounted = useMounted();
  const restoring = status.restoring === true;

  useEffect(() => {
    let current = true;
    syncRecoveries().then(
      (answer) => {
        if (current) setCopies(readRecoveries(answer));
      },
      (failure: unknown) => {
        if (current) setNote(rejectionText(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [status.recoveries, restoring]);

  // One action at a time: the flag is read before the redraw that disables the buttons.
  const run = async (action: RecoveryAction, id: string, success: string) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setActionRunning(true);
    setNote('');
    try {
      const answer = await action(id);
      if (mounted.current && answer !== false) setNote(success);
    } catch (failure) {
      if (mounted.current) setNote(rejectionText(failure));
    } finally {
      runningRef.current = false;
      if (mounted.current) setActionRunning(false);
    }
  };

  return (
    <section className="sync-section" aria-label={SYNC_TEXTS.recoveriesHeading}>
      <h3>{SYNC_TEXTS.recoveriesHeading}</h3>
      <p className="sync-note">{SYNC_TEXTS.recoveriesNote}</p>
      {copies.map((copy) => (
        <details key={copy.id} className="sync-entry">
          <summary>{recoverySummaryLine(copy)}</summary>
          <div className="sync-entry-actions">
            <button
              type="button"
              disabled={busy || actionRunning || restoring}
              onClick={() => void run(onImportRecovery, copy.id, SYNC_TEXTS.recoveryOpened)}
            >
              {SYNC_TEXTS.openRecovery}
            </button>
            <button
              type="button"
              disabled={actionRunning}
              onClick={() => void run(onExportWorkspace, copy.id, SYNC_TEXTS.workspaceSaved)}
            >
              {SYNC_TEXTS.exportWorkspace}
            </button>
            <button
              type="button"
              disabled={actionRunning}
              onClick={() => void run(onExportOperations, copy.id, SYNC_TEXTS.operationsSaved)}
            >
              {SYNC_TEXTS.exportOperations}
            </button>
          </div>
        </details>
      ))}
      {note === '' ? null : (
        <p className="sync-section-status" role="status">
          {note}
        </p>
      )}
    </section>
  );
}

function ChangesToReview({ count, onRecover }: { readonly count: number; readonly onRecover: SyncPanelProps['onRecover'] }) {
  const [issues, setIssues] = useState<SyncIssue[]>([]);
  const [failure, setFailure] = useState('');
  const [savingDraft, setSavingDraft] = useState(false);
  const [saved, setSaved] = useState<ReadonlySet<string>>(new Set());
  const savingRef = useRef(false);
  const mounted = useMounted();

  useEffect(() => {
    let current = true;
    syncIssues(0).then(
      (answer) => {
        if (!current) return;
        setIssues(readIssues(answer));
        setFailure('');
      },
      (reason: unknown) => {
        if (current) setFailure(rejectionText(reason));
      },
    );
    return () => {
      current = false;
    };
  }, [count]);

  const showMore = () => {
    const after = issues[issues.length - 1]?.id ?? 0;
    syncIssues(after).then(
      (answer) => {
        if (!mounted.current) return;
        setIssues((listed) => appendIssues(listed, readIssues(answer)));
        setFailure('');
      },
      (reason: unknown) => {
        if (mounted.current) setFailure(rejectionText(reason));
      },
    );
  };

  const save = async (draft: RecoveredDraft) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSavingDraft(true);
    try {
      await onRecover(draft);
      if (mounted.current) setSaved((done) => new Set(done).add(draft.id));
    } catch (reason) {
      if (mounted.current) setFailure(rejectionText(reason));
    } finally {
      savingRef.current = false;
      if (mounted.current) setSavingDraft(false);
    }
  };

  return (
    <section className="sync-section" aria-label={issuesHeading(count)}>
      <h3>{issuesHeading(count)}</h3>
      <p className="sync-note">{SYNC_TEXTS.issuesNote}</p>
      {failure === '' ? null : (
        <p className="sync-error" role="alert">
          {failure}
        </p>
      )}
      {issues.map((issue) => (
        <IssueEntry key={issue.opId} issue={issue} saved={saved} savingDraft={savingDraft} onSave={(draft) => void save(draft)} />
      ))}
      {issues.length < count ? (
        <button type="button" className="sync-more" onClick={showMore}>
          {SYNC_TEXTS.showMore}
        </button>
      ) : null}
    </section>
  );
}

function IssueEntry({
  issue,
  saved,
  savingDraft,
  onSave,
}: {
  readonly issue: SyncIssue;
  readonly saved: ReadonlySet<string>;
  readonly savingDraft: boolean;
  readonly onSave: (draft: RecoveredDraft) => void;
}) {
  const code = issueCode(issue);
  return (
    <details className="sync-entry">
      <summary>{issueSummary(issue)}</summary>
      {code === undefined ? null : <p className="sync-code">{code}</p>}
      {recoveredDrafts(issue).map((draft) => {
        const done = saved.has(draft.id);
        return (
          <button key={draft.id} type="button" disabled={done || savingDraft} onClick={() => onSave(draft)}>
            {done ? SYNC_TEXTS.savedToInbox : saveDraftLabel(draft)}
          </button>
        );
      })}
      <h4>{SYNC_TEXTS.yourChanges}</h4>
      <pre>{indentedJson(issue.changes)}</pre>
      {isConflict(issue) ? (
        <>
          <h4>{SYNC_TEXTS.serverVersion}</h4>
          <pre>{indentedJson(issue.receipt.current)}</pre>
        </>
      ) : null}
    </details>
  );
}
