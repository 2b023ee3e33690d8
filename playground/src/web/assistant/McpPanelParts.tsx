// The sections of "Project access": the grant form, the token of a grant just
// made, the connected clients and the proposals waiting for review.

import { useId, useState, type FormEvent } from 'react';
import { Dropdown } from '../../shell/controls';
import type { GrantDraft } from './mcpApi';
import type { McpGrant, McpProject, McpProposalSummary, NewGrant } from './mcpRecords';
import { MCP_TEXTS, changeCountText, grantAccessText, projectTitle, revokeLabel, tokenExpiryText } from './mcpTexts';

const CLIENT_NAME_MAX_CHARS = 80;

interface GrantFormProps {
  readonly projects: readonly McpProject[];
  readonly running: boolean;
  /** Resolves true once the grant exists, which clears the form. */
  readonly onCreate: (draft: GrantDraft) => Promise<boolean>;
}

export function GrantForm({ projects, running, onCreate }: GrantFormProps) {
  const fieldId = useId();
  const [pickedProject, setPickedProject] = useState('');
  const [clientName, setClientName] = useState('');
  const [allowProposals, setAllowProposals] = useState(false);
  // The first project until the user picks another, also when a reload dropped the picked one.
  const projectId = projects.some((project) => project.id === pickedProject) ? pickedProject : (projects[0]?.id ?? '');
  const label = clientName.trim();

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (running || label === '' || projectId === '') return;
    if (await onCreate({ label, project_id: projectId, allow_proposals: allowProposals })) {
      setClientName('');
      setAllowProposals(false);
    }
  };

  return (
    <form className="mcp-form" onSubmit={(event) => void submit(event)}>
      <div className="mcp-field">
        <label htmlFor={`${fieldId}-project`}>{MCP_TEXTS.project}</label>
        <Dropdown
          id={`${fieldId}-project`}
          label={MCP_TEXTS.project}
          value={projectId}
          options={projects.map((project) => ({ value: project.id, label: projectTitle(projects, project.id) }))}
          onChange={setPickedProject}
        />
      </div>
      <div className="mcp-field">
        <label htmlFor={`${fieldId}-name`}>{MCP_TEXTS.clientName}</label>
        <input
          id={`${fieldId}-name`}
          type="text"
          required
          maxLength={CLIENT_NAME_MAX_CHARS}
          placeholder={MCP_TEXTS.clientNamePlaceholder}
          value={clientName}
          onChange={(event) => setClientName(event.target.value)}
        />
      </div>
      <label className="mcp-check">
        <input type="checkbox" checked={allowProposals} onChange={(event) => setAllowProposals(event.target.checked)} />
        {MCP_TEXTS.allowProposals}
      </label>
      <div className="mcp-buttons">
        <button type="submit" className="mcp-primary" disabled={running || label === ''}>
          {MCP_TEXTS.createGrant}
        </button>
      </div>
    </form>
  );
}

export function ShownToken({ grant, running }: { readonly grant: NewGrant; readonly running: boolean }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    // A refused clipboard leaves the label as it is; the token stays selectable as a whole.
    navigator.clipboard?.writeText(grant.token).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  return (
    <div className="mcp-token">
      <p>{tokenExpiryText(grant.expires_unix)}</p>
      <code className="mcp-selectable">{grant.token}</code>
      <div className="mcp-buttons">
        <button type="button" disabled={running} onClick={copy}>
          {copied ? MCP_TEXTS.copied : MCP_TEXTS.copyToken}
        </button>
      </div>
    </div>
  );
}

interface GrantListProps {
  readonly grants: readonly McpGrant[];
  readonly projects: readonly McpProject[];
  readonly running: boolean;
  readonly onRevoke: (grantId: string) => void;
}

export function GrantList({ grants, projects, running, onRevoke }: GrantListProps) {
  const headingId = useId();
  return (
    <section className="mcp-section" aria-labelledby={headingId}>
      <h3 id={headingId}>{MCP_TEXTS.connectedClients}</h3>
      <ul className="mcp-list">
        {grants.map((grant) => (
          <li key={grant.id}>
            <span className="mcp-entry">
              <strong>{grant.label}</strong>
              <span>
                {projectTitle(projects, grant.project_id)}
                {MCP_TEXTS.separator}
                {grantAccessText(grant)}
              </span>
            </span>
            {grant.active ? (
              <button type="button" aria-label={revokeLabel(grant.label)} disabled={running} onClick={() => onRevoke(grant.id)}>
                {MCP_TEXTS.revoke}
              </button>
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}

interface ProposalListProps {
  readonly proposals: readonly McpProposalSummary[];
  readonly projects: readonly McpProject[];
  readonly running: boolean;
  readonly onReview: (proposalId: string) => void;
}

export function ProposalList({ proposals, projects, running, onReview }: ProposalListProps) {
  const headingId = useId();
  return (
    <section className="mcp-section" aria-labelledby={headingId}>
      <h3 id={headingId}>{MCP_TEXTS.proposals}</h3>
      <ul className="mcp-list">
        {proposals.map((proposal) => (
          <li key={proposal.id}>
            <span className="mcp-entry">
              <strong>{proposal.label}</strong>
              <span>
                {projectTitle(projects, proposal.project_id)}
                {MCP_TEXTS.separator}
                {changeCountText(proposal.action_count)}
                {MCP_TEXTS.separator}
                {proposal.state}
              </span>
            </span>
            <button type="button" disabled={running} onClick={() => onReview(proposal.id)}>
              {MCP_TEXTS.review}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
