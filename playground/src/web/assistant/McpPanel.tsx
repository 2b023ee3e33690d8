// "Project access": the assistant clients that may read a project of the
// library, the one-hour grants that let them, and the changes they propose,
// which the user reviews here before they reach the library.

import { ArrowLeft, RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { Dialog } from '../../shell/controls';
import { webRequest } from '../data/request';
import type { Session } from '../data/types';
import { createMcpApi, type GrantDraft, type WebRequestFunction } from './mcpApi';
import { GrantForm, GrantList, ProposalList, ShownToken } from './McpPanelParts';
import type { McpOverview, McpProposal, NewGrant } from './mcpRecords';
import { MCP_TEXTS } from './mcpTexts';
import { ProposalView } from './ProposalView';
import { useSingleAction } from './useSingleAction';
import './assistant.css';

export interface McpPanelProps {
  readonly session: Session;
  readonly onClose: () => void;
  /** The edition's request function; given only where the server is a stand-in. */
  readonly transport?: WebRequestFunction;
}

const ICON_SIZE_PX = 16;

export default function McpPanel({ session, onClose, transport = webRequest }: McpPanelProps) {
  const api = useMemo(() => createMcpApi(transport, session, () => window.location.href), [transport, session]);
  const action = useSingleAction();
  const [overview, setOverview] = useState<McpOverview | null>(null);
  const [alert, setAlert] = useState('');
  const [shownGrant, setShownGrant] = useState<NewGrant | null>(null);
  const [proposal, setProposal] = useState<McpProposal | null>(null);
  const [headerSlot, setHeaderSlot] = useState<HTMLDivElement | null>(null);

  const runAction = (work: () => Promise<void>) =>
    action.run(async () => {
      setAlert('');
      await work();
    });

  const reloadOverview = async () => {
    const loaded = await api.loadOverview();
    if (loaded.ok) setOverview(loaded.value);
    else setAlert(loaded.failure);
  };

  useEffect(() => {
    void runAction(reloadOverview);
    // Loaded once on opening; "Refresh MCP access" loads it again.
  }, []);

  const createGrant = async (draft: GrantDraft): Promise<boolean> => {
    let created = false;
    await runAction(async () => {
      const answer = await api.createGrant(draft);
      if (!answer.ok) {
        setAlert(answer.failure);
        return;
      }
      created = true;
      setShownGrant(answer.value);
      await reloadOverview();
    });
    return created;
  };

  const revokeGrant = (grantId: string) =>
    runAction(async () => {
      const answer = await api.revokeGrant(grantId);
      if (!answer.ok) {
        setAlert(answer.failure);
        return;
      }
      setShownGrant((shown) => (shown?.id === grantId ? null : shown));
      await reloadOverview();
    });

  const openProposal = (proposalId: string) =>
    runAction(async () => {
      const loaded = await api.loadProposal(proposalId);
      if (loaded.ok) setProposal(loaded.value);
      else setAlert(loaded.failure);
    });

  const reviewProposal = (reviewed: McpProposal, approve: boolean) =>
    runAction(async () => {
      const answer = await api.reviewProposal(reviewed, approve);
      if (!answer.ok) {
        setAlert(answer.failure);
        return;
      }
      const reloaded = await api.loadProposal(reviewed.id);
      if (reloaded.ok) setProposal(reloaded.value);
      else setAlert(reloaded.failure);
      await reloadOverview();
    });

  const goBack = () => {
    setProposal(null);
    setAlert('');
  };

  const heading = proposal === null ? MCP_TEXTS.panelHeading : MCP_TEXTS.reviewHeading;
  const projects = overview?.projects ?? [];
  return (
    <Dialog title={heading} showTitle={false} className="mcp-panel" closeLabel={MCP_TEXTS.close} actionSlot={setHeaderSlot} onClose={onClose}>
      {proposal === null || headerSlot === null
        ? null
        : createPortal(
            <button type="button" aria-label={MCP_TEXTS.back} disabled={action.running} onClick={goBack}>
              <ArrowLeft size={ICON_SIZE_PX} aria-hidden="true" />
            </button>,
            headerSlot,
          )}
      <div className="mcp-panel-body">
        <header className="mcp-heading">
          <span className="mcp-header-label">{MCP_TEXTS.headerLabel}</span>
          <h2>{heading}</h2>
        </header>
        <div className="mcp-panel-scroll">
          {proposal === null ? (
            <AccessOverview
              overview={overview}
              shownGrant={shownGrant}
              running={action.running}
              onRefresh={() => void runAction(reloadOverview)}
              onCreate={createGrant}
              onRevoke={(grantId) => void revokeGrant(grantId)}
              onReview={(proposalId) => void openProposal(proposalId)}
            />
          ) : (
            <ProposalView
              proposal={proposal}
              projects={projects}
              running={action.running}
              onReview={(approve) => void reviewProposal(proposal, approve)}
            />
          )}
        </div>
        {/* Outside the scrolled content, so it is seen wherever the button that failed sits. */}
        {alert === '' ? null : (
          <p className="mcp-alert mcp-panel-alert" role="alert">
            {alert}
          </p>
        )}
      </div>
    </Dialog>
  );
}

interface AccessOverviewProps {
  readonly overview: McpOverview | null;
  readonly shownGrant: NewGrant | null;
  readonly running: boolean;
  readonly onRefresh: () => void;
  readonly onCreate: (draft: GrantDraft) => Promise<boolean>;
  readonly onRevoke: (grantId: string) => void;
  readonly onReview: (proposalId: string) => void;
}

function AccessOverview({ overview, shownGrant, running, onRefresh, onCreate, onRevoke, onReview }: AccessOverviewProps) {
  const refresh = (
    <button type="button" className="mcp-icon-button" aria-label={MCP_TEXTS.refresh} disabled={running} onClick={onRefresh}>
      <RefreshCw size={ICON_SIZE_PX} aria-hidden="true" />
    </button>
  );
  if (overview === null) {
    // Without an overview there is nothing to show but the way to load it again.
    return (
      <div className="mcp-endpoint">
        {running ? <p className="mcp-status">{MCP_TEXTS.loading}</p> : null}
        {refresh}
      </div>
    );
  }
  const { projects } = overview;
  return (
    <>
      <div className="mcp-endpoint">
        <code className="mcp-selectable">{overview.endpoint}</code>
        {refresh}
      </div>
      {projects.length === 0 ? (
        <p className="mcp-status">{MCP_TEXTS.noProjects}</p>
      ) : (
        <GrantForm projects={projects} running={running} onCreate={onCreate} />
      )}
      {shownGrant === null ? null : <ShownToken key={shownGrant.id} grant={shownGrant} running={running} />}
      {overview.grants.length === 0 ? null : (
        <GrantList grants={overview.grants} projects={projects} running={running} onRevoke={onRevoke} />
      )}
      {overview.proposals.length === 0 ? null : (
        <ProposalList proposals={overview.proposals} projects={projects} running={running} onReview={onReview} />
      )}
    </>
  );
}
