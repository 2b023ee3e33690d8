// The web edition's start: the session and the configuration are fetched
// together, then the assistant consent page, the signed-in studio or the
// sign-in page shows.

import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import type { Session, WebConfig } from '../data/types';
import { RecoveryCodeDialog } from './RecoveryCode';
import { SignInPage } from './SignInPage';
import { Studio } from './Studio';
import type { WebClient } from './webClient';
import './studio.css';

const McpConsent = lazy(() => import('../assistant/McpConsent'));

export const OPENING_MIVORA = 'Opening Mivora…';
export const OPENING_PROJECT_ACCESS = 'Opening project access…';
const CONSENT_PARAMETER = 'connect-mcp';

type Start =
  | { readonly phase: 'loading' }
  | { readonly phase: 'failed'; readonly text: string }
  | { readonly phase: 'ready'; readonly session: Session | null; readonly config: WebConfig };

/** The raw "connect-mcp" value of the page address's fragment, if any. */
export function consentRequest(hash: string): string | undefined {
  const value = new URLSearchParams(hash.replace(/^#/, '')).get(CONSENT_PARAMETER);
  return value ?? undefined;
}

function StartPage({ failure, onRetry }: { readonly failure?: string; readonly onRetry: () => void }) {
  return (
    <main className="studio-start">
      <h1 className="studio-wordmark">Mivora</h1>
      {failure === undefined ? (
        <p role="status">{OPENING_MIVORA}</p>
      ) : (
        <>
          <p role="alert">{failure}</p>
          <button type="button" className="studio-button" onClick={onRetry}>
            Try again
          </button>
        </>
      )}
    </main>
  );
}

export default function WebStudio({ client }: { readonly client: WebClient }) {
  const [start, setStart] = useState<Start>({ phase: 'loading' });
  const [recoveryCode, setRecoveryCode] = useState<string | undefined>(undefined);
  const [consent, setConsent] = useState(() => consentRequest(window.location.hash));

  const load = useCallback(() => {
    let current = true;
    setStart({ phase: 'loading' });
    // Started inside a promise so that a request that fails at once still ends as a failure shown here.
    Promise.resolve()
      .then(() => Promise.all([client.fetchSession(), client.fetchConfig()]))
      .then(
      ([session, config]) => {
        if (current) setStart({ phase: 'ready', session, config });
      },
      (failure: unknown) => {
        if (current) setStart({ phase: 'failed', text: client.errorText(failure) });
      },
    );
    return () => {
      current = false;
    };
  }, [client]);

  useEffect(load, [load]);

  if (start.phase === 'loading') return <StartPage onRetry={load} />;
  if (start.phase === 'failed') return <StartPage failure={start.text} onRetry={load} />;

  const { session, config } = start;
  if (session === null) {
    return (
      <SignInPage
        client={client}
        config={config}
        onSignedIn={(signedIn, code) => {
          setRecoveryCode(code);
          setStart({ phase: 'ready', session: signedIn, config });
        }}
      />
    );
  }
  if (config.mcp_enabled && consent !== undefined && recoveryCode === undefined) {
    return (
      <Suspense fallback={<p className="studio-start">{OPENING_PROJECT_ACCESS}</p>}>
        <McpConsent session={session} request={consent} onLeave={() => setConsent(undefined)} />
      </Suspense>
    );
  }
  return (
    <>
      <Studio
        key={session.library_id}
        client={client}
        session={session}
        config={config}
        onSignedOut={() => {
          setRecoveryCode(undefined);
          load();
        }}
      />
      {recoveryCode === undefined ? null : <RecoveryCodeDialog code={recoveryCode} onClose={() => setRecoveryCode(undefined)} />}
    </>
  );
}
