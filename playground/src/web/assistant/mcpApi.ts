// The assistant-access endpoints below "/v1/web/mcp", over the web edition's
// request function. Every write carries the session's CSRF token. Each call
// answers a value or the text the screens show for its failure, so the
// screens never handle a rejection themselves.

import type { Session } from '../data/types';
import { MCP_ERROR_TEXTS } from './mcpTexts';
import {
  readConsentDetails,
  readNewGrant,
  readOverview,
  readProposal,
  readRedirect,
  type ConsentDetails,
  type McpOverview,
  type McpProposal,
  type NewGrant,
} from './mcpRecords';

/** The shape of the data layer's `webRequest`: GET without a body, POST with one. */
export type WebRequestFunction = (path: string, body?: unknown, csrf?: string) => Promise<unknown>;

export type McpResult<T> = { readonly ok: true; readonly value: T } | { readonly ok: false; readonly failure: string };

export interface GrantDraft {
  readonly label: string;
  readonly project_id: string;
  readonly allow_proposals: boolean;
}

export interface McpApi {
  loadOverview(): Promise<McpResult<McpOverview>>;
  createGrant(draft: GrantDraft): Promise<McpResult<NewGrant>>;
  revokeGrant(grantId: string): Promise<McpResult<void>>;
  loadProposal(proposalId: string): Promise<McpResult<McpProposal>>;
  reviewProposal(proposal: McpProposal, approve: boolean): Promise<McpResult<void>>;
  requestConsent(request: unknown): Promise<McpResult<ConsentDetails>>;
  decideConsent(request: unknown, projectId: string | null, allowProposals: boolean): Promise<McpResult<string>>;
}

const STALE_PROPOSAL_CODE = 'mcp_proposal_stale';
const SIGNED_OUT_STATUS = 401;

/** The request function's failure carries the response status and the server's code. */
export function mcpErrorText(failure: unknown): string {
  if (typeof failure !== 'object' || failure === null) return MCP_ERROR_TEXTS.other;
  const { status, code } = failure as { status?: unknown; code?: unknown };
  if (code === STALE_PROPOSAL_CODE) return MCP_ERROR_TEXTS.stale;
  if (status === SIGNED_OUT_STATUS) return MCP_ERROR_TEXTS.signedOut;
  return MCP_ERROR_TEXTS.other;
}

function pathPart(id: string): string {
  return encodeURIComponent(id);
}

async function call<T>(send: () => Promise<unknown>, read: (answer: unknown) => T | null): Promise<McpResult<T>> {
  let answer: unknown;
  try {
    answer = await send();
  } catch (failure) {
    return { ok: false, failure: mcpErrorText(failure) };
  }
  const value = read(answer);
  return value === null ? { ok: false, failure: MCP_ERROR_TEXTS.other } : { ok: true, value };
}

const ignoreAnswer = (): void => undefined;

export function createMcpApi(request: WebRequestFunction, session: Session, pageAddress: () => string): McpApi {
  const write = (path: string, body: unknown) => () => request(path, body, session.csrf);
  return {
    loadOverview: () => call(() => request('mcp'), readOverview),
    createGrant: (draft) => call(write('mcp/grants', draft), readNewGrant),
    revokeGrant: (grantId) => call(write(`mcp/grants/${pathPart(grantId)}/revoke`, {}), ignoreAnswer),
    loadProposal: (proposalId) => call(() => request(`mcp/proposals/${pathPart(proposalId)}`), readProposal),
    reviewProposal: (proposal, approve) =>
      call(write(`mcp/proposals/${pathPart(proposal.id)}/review`, { checksum: proposal.checksum, approve }), ignoreAnswer),
    requestConsent: (consentRequest) => call(write('mcp/oauth/request', consentRequest), readConsentDetails),
    decideConsent: (consentRequest, projectId, allowProposals) =>
      call(
        write('mcp/oauth/decision', { request: consentRequest, project_id: projectId, allow_proposals: allowProposals }),
        (answer) => readRedirect(answer, pageAddress()),
      ),
  };
}
