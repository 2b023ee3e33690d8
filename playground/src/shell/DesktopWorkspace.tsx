// Desktop mode: the opening screen while the stored workspace loads, then the
// application frame on it, or the error screen when it cannot be loaded. The
// error screen stays until the window closes; its only way on is closing.

import { useEffect, useState, type ReactNode } from 'react';
import type { LocalHistory, WorkspaceDocument } from '../model/document';
import { listenEvent, rejectionText } from './bridge';
import { DISPLAY_NAME, WorkspaceMark } from './controls/WorkspaceMark';
import { closeWorkspace, loadWorkspace } from './workspaceCalls';

/** The loaded document apart from its saved undo states, as the frame takes them. */
export interface OpenedWorkspace {
  readonly initial: WorkspaceDocument;
  readonly undoHistory?: LocalHistory;
}

export function splitLocalHistory(document: WorkspaceDocument): OpenedWorkspace {
  const { localHistory, ...initial } = document;
  return localHistory === undefined ? { initial } : { initial, undoHistory: localHistory };
}

export function openStoredWorkspace(): Promise<OpenedWorkspace> {
  return loadWorkspace().then(splitLocalHistory);
}

export function OpeningScreen() {
  return (
    <main className="workspace-loading workspace-opening">
      <WorkspaceMark />
      <p role="status">Opening workspace…</p>
    </main>
  );
}

export function OpeningErrorScreen({ failure }: { readonly failure: string }) {
  const close = () => {
    // The window goes away on success; a failure leaves nothing else to offer.
    closeWorkspace().catch(() => undefined);
  };
  return (
    <main className="workspace-loading" role="alert">
      <WorkspaceMark />
      <p>
        {DISPLAY_NAME}
        {' could not open the workspace. '}
        {failure}
      </p>
      <button type="button" onClick={close}>
        {`Close ${DISPLAY_NAME}`}
      </button>
    </main>
  );
}

type OpeningState =
  | { readonly phase: 'opening' }
  | { readonly phase: 'open'; readonly workspace: OpenedWorkspace }
  | { readonly phase: 'failed'; readonly failure: string };

export interface DesktopWorkspaceProps {
  /** Started once by the page entry, so a remount never loads twice. */
  readonly opening: Promise<OpenedWorkspace>;
  /** The application frame on the opened workspace. */
  readonly renderFrame: (workspace: OpenedWorkspace) => ReactNode;
}

const CLOSE_REQUESTED_EVENT = 'workspace-close-requested';

/**
 * Until the frame is up, nothing can be lost by closing, so a close of the
 * window closes it at once instead of waiting for a page that is not there.
 */
function useCloseWhileNoFrame(active: boolean): void {
  useEffect(() => {
    if (!active) return undefined;
    const subscription = listenEvent(CLOSE_REQUESTED_EVENT, () => {
      closeWorkspace().catch(() => undefined);
    });
    // Without the subscription the error screen's own button still closes.
    subscription.catch(() => undefined);
    return () => {
      subscription.then((unsubscribe) => unsubscribe()).catch(() => undefined);
    };
  }, [active]);
}

export function DesktopWorkspace({ opening, renderFrame }: DesktopWorkspaceProps): ReactNode {
  const [state, setState] = useState<OpeningState>({ phase: 'opening' });
  useCloseWhileNoFrame(state.phase !== 'open');
  useEffect(() => {
    let mounted = true;
    opening.then(
      (workspace) => mounted && setState({ phase: 'open', workspace }),
      (failure: unknown) => mounted && setState({ phase: 'failed', failure: rejectionText(failure) }),
    );
    return () => {
      mounted = false;
    };
  }, [opening]);

  if (state.phase === 'opening') return <OpeningScreen />;
  if (state.phase === 'failed') return <OpeningErrorScreen failure={state.failure} />;
  return renderFrame(state.workspace);
}
