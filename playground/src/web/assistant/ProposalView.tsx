// One proposal under review: what the client wants to change, in order, and
// either the two review buttons or the line that says how it was settled.

import { MCP_TEXTS, PENDING_STATE, projectTitle, proposalStatusLine, relationshipText } from './mcpTexts';
import { actionKey, type McpProject, type McpProposal, type ProposalAction } from './mcpRecords';

export interface ProposalViewProps {
  readonly proposal: McpProposal;
  readonly projects: readonly McpProject[];
  readonly running: boolean;
  readonly onReview: (approve: boolean) => void;
}

export function ProposalView({ proposal, projects, running, onReview }: ProposalViewProps) {
  return (
    <div className="mcp-proposal">
      <p className="mcp-proposal-title">
        {proposal.label}
        {MCP_TEXTS.separator}
        {projectTitle(projects, proposal.project_id)}
      </p>
      <ol className="mcp-actions">
        {proposal.actions.map((action, index) => (
          <li key={`${index}:${actionKey(action)}`} className="mcp-action" data-action-id={actionKey(action)}>
            <ActionView action={action} />
          </li>
        ))}
      </ol>
      {proposal.state === PENDING_STATE ? (
        <div className="mcp-buttons">
          <button type="button" disabled={running} onClick={() => onReview(false)}>
            {MCP_TEXTS.decline}
          </button>
          <button type="button" className="mcp-primary" disabled={running} onClick={() => onReview(true)}>
            {MCP_TEXTS.approve}
          </button>
        </div>
      ) : (
        <p className="mcp-status" role="status">
          {proposalStatusLine(proposal.state)}
        </p>
      )}
    </div>
  );
}

function ActionView({ action }: { readonly action: ProposalAction }) {
  switch (action.type) {
    case 'add_note':
      return (
        <>
          <p className="mcp-action-kind">
            {MCP_TEXTS.newNote}
            {action.board}
          </p>
          <p className="mcp-action-title">{action.title}</p>
          {action.source === '' ? null : (
            <p className="mcp-action-source">
              {MCP_TEXTS.linkedMaterial}
              {action.source}
            </p>
          )}
          <pre className="mcp-action-body">{action.body}</pre>
        </>
      );
    case 'edit_note':
      return (
        <>
          <p className="mcp-action-kind">{MCP_TEXTS.editNote}</p>
          <NoteText heading={MCP_TEXTS.currentText} title={action.previous_title} body={action.previous_body} />
          <NoteText heading={MCP_TEXTS.proposedText} title={action.title} body={action.body} />
        </>
      );
    case 'add_relationship':
      return (
        <>
          <p className="mcp-action-kind">{MCP_TEXTS.newRelationship}</p>
          <p className="mcp-action-title">
            {action.from_title}
            {MCP_TEXTS.arrow}
            {action.to_title}
          </p>
          <p className="mcp-action-source">{relationshipText(action.label, action.relationship_type)}</p>
        </>
      );
    case 'other':
      return <p className="mcp-action-kind">{action.name}</p>;
  }
}

function NoteText({ heading, title, body }: { readonly heading: string; readonly title: string; readonly body: string }) {
  return (
    <section className="mcp-note-text" aria-label={heading}>
      <h4>{heading}</h4>
      <p className="mcp-action-title">{title}</p>
      <pre className="mcp-action-body">{body}</pre>
    </section>
  );
}
