// "Connect to Mivora": an assistant client sent the user here with a
// connection request in the page address. The user picks the one project the
// client may read, or declines; either way the server's answer says where the
// browser goes next.

import { useEffect, useId, useMemo, useState, type FormEvent } from 'react';
import { Dropdown } from '../../shell/controls';
import { webRequest } from '../data/request';
import type { Session } from '../data/types';
import { createMcpApi, type McpResult, type WebRequestFunction } from './mcpApi';
import { parseConsentRequest, type ConsentDetails } from './mcpRecords';
import { CONSENT_TEXTS, projectTitle } from './mcpTexts';
import { useSingleAction } from './useSingleAction';
import './assistant.css';

export interface McpConsentProps {
  readonly session: Session;
  /** The raw "connect-mcp" value of the page address's fragment. */
  readonly request: string;
  /** Shows the studio; the fragment is already gone from the address. */
  readonly onLeave: () => void;
  /** The edition's request function; given only where the server is a stand-in. */
  readonly transport?: WebRequestFunction;
  /** Replaces the page with another address; given only where navigation cannot happen. */
  readonly replacePage?: (address: string) => void;
}

type Checked = { readonly phase: 'checking' } | { readonly phase: 'unavailable' } | { readonly phase: 'ready'; readonly details: ConsentDetails };

function replaceWindowPage(address: string): void {
  window.location.replace(address);
}

/** Leaves the request behind without a new history entry, so Back does not bring it again. */
function removeFragment(): void {
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', `${pathname}${search}`);
}

export default function McpConsent({ session, request, onLeave, transport = webRequest, replacePage = replaceWindowPage }: McpConsentProps) {
  const api = useMemo(() => createMcpApi(transport, session, () => window.location.href), [transport, session]);
  const parsedRequest = useMemo(() => parseConsentRequest(request), [request]);
  const [checked, setChecked] = useState<Checked>(() => (parsedRequest === null ? { phase: 'unavailable' } : { phase: 'checking' }));

  useEffect(() => {
    if (parsedRequest === null) return undefined;
    let current = true;
    void api.requestConsent(parsedRequest).then((answer) => {
      if (current) setChecked(answer.ok ? { phase: 'ready', details: answer.value } : { phase: 'unavailable' });
    });
    return () => {
      current = false;
    };
  }, [api, parsedRequest]);

  const leave = () => {
    removeFragment();
    onLeave();
  };

  return (
    <main className="mcp-consent">
      <div className="mcp-consent-card">
        <p className="mcp-wordmark">{CONSENT_TEXTS.wordmark}</p>
        <h1>{CONSENT_TEXTS.heading}</h1>
        {checked.phase === 'checking' ? (
          <p className="mcp-status" role="status">
            {CONSENT_TEXTS.checking}
          </p>
        ) : null}
        {checked.phase === 'unavailable' ? (
          <>
            <p className="mcp-alert" role="alert">
              {CONSENT_TEXTS.unavailable}
            </p>
            <div className="mcp-buttons">
              <button type="button" className="mcp-primary" onClick={leave}>
                {CONSENT_TEXTS.backToMivora}
              </button>
            </div>
          </>
        ) : null}
        {checked.phase === 'ready' && parsedRequest !== null ? (
          <ConsentForm
            details={checked.details}
            handle={session.handle}
            decide={(projectId, allowProposals) => api.decideConsent(parsedRequest, projectId, allowProposals)}
            replacePage={replacePage}
            onLeave={leave}
          />
        ) : null}
      </div>
    </main>
  );
}

interface ConsentFormProps {
  readonly details: ConsentDetails;
  readonly handle: string;
  /** Sends the decision; `null` declines. Answers the address to go to. */
  readonly decide: (projectId: string | null, allowProposals: boolean) => Promise<McpResult<string>>;
  readonly replacePage: (address: string) => void;
  readonly onLeave: () => void;
}

function ConsentForm({ details, handle, decide, replacePage, onLeave }: ConsentFormProps) {
  const fieldId = useId();
  const action = useSingleAction();
  const [projectId, setProjectId] = useState('');
  const [allowProposals, setAllowProposals] = useState(false);
  const [alert, setAlert] = useState('');
  // Set once the server answered with the next address: the page is on its way out.
  const [leaving, setLeaving] = useState(false);
  const blocked = action.running || leaving;
  const projects = details.projects;

  const send = (chosenProject: string | null, allow: boolean) =>
    action.run(async () => {
      setAlert('');
      const answer = await decide(chosenProject, allow);
      if (!answer.ok) {
        setAlert(answer.failure);
        return;
      }
      setLeaving(true);
      replacePage(answer.value);
    });

  const allow = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (projectId !== '') void send(projectId, allowProposals);
  };

  return (
    <form className="mcp-form" onSubmit={allow}>
      <p>
        <strong>{details.name}</strong>
        {CONSENT_TEXTS.asking}
        <strong>{handle}</strong>
        {CONSENT_TEXTS.forOneHour}
      </p>
      <p>
        {CONSENT_TEXTS.returnTo}
        <strong>{details.callback}</strong>
      </p>
      {details.local ? <p className="mcp-warning">{CONSENT_TEXTS.localWarning}</p> : null}
      <div className="mcp-field">
        <label htmlFor={`${fieldId}-project`}>{CONSENT_TEXTS.project}</label>
        <Dropdown
          id={`${fieldId}-project`}
          label={CONSENT_TEXTS.project}
          value={projectId}
          options={projects.map((project) => ({ value: project.id, label: projectTitle(projects, project.id) }))}
          placeholder={CONSENT_TEXTS.choose}
          required
          disabled={blocked}
          onChange={setProjectId}
        />
      </div>
      {details.allow_proposals ? (
        <label className="mcp-check">
          <input type="checkbox" checked={allowProposals} disabled={blocked} onChange={(event) => setAllowProposals(event.target.checked)} />
          {CONSENT_TEXTS.allowProposals}
        </label>
      ) : null}
      <div className="mcp-buttons">
        {projects.length === 0 ? (
          <button type="button" disabled={blocked} onClick={onLeave}>
            {CONSENT_TEXTS.createProject}
          </button>
        ) : null}
        <button type="button" disabled={blocked} onClick={() => void send(null, false)}>
          {CONSENT_TEXTS.decline}
        </button>
        <button type="submit" className="mcp-primary" disabled={blocked || projectId === ''}>
          {CONSENT_TEXTS.allow}
        </button>
      </div>
      {alert === '' ? null : (
        <p className="mcp-alert" role="alert">
          {alert}
        </p>
      )}
    </form>
  );
}
