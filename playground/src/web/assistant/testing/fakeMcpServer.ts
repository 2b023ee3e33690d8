/**
 * A stand-in for the server's assistant-access endpoints, behind the same
 * request function shape the screens use. It keeps grants and proposals as a
 * real server would, refuses writes without the session's CSRF token, and can
 * fail or hold back any request so a test sees the states in between.
 * For tests only.
 */

import type { McpProject, NewGrant } from '../mcpRecords';

export const TEST_CSRF = 'csrf-7f3a';

export interface RecordedCall {
  readonly path: string;
  readonly body: unknown;
  readonly csrf: string | undefined;
}

export interface ServerGrant {
  id: string;
  label: string;
  project_id: string;
  active: boolean;
  allow_proposals: boolean;
}

export interface ServerProposal {
  id: string;
  label: string;
  project_id: string;
  state: string;
  checksum: string;
  actions: unknown[];
}

/** The request function's failure: a response status and the server's code. */
export function apiFailure(status: number, code: string): Error & { status: number; code: string } {
  return Object.assign(new Error(code), { status, code });
}

interface Gate {
  readonly reached: Promise<void>;
  release(): void;
}

export class FakeMcpServer {
  endpoint = 'https://mivora.test/mcp';
  projects: McpProject[] = [];
  grants: ServerGrant[] = [];
  proposals: ServerProposal[] = [];
  consentDetails: unknown = null;
  redirect = 'http://127.0.0.1:8123/callback?code=granted';
  readonly calls: RecordedCall[] = [];
  private readonly failures = new Map<string, Error>();
  private readonly gates = new Map<string, { reached: () => void; opened: Promise<void> }>();
  private grantCount = 0;

  readonly request = async (path: string, body?: unknown, csrf?: string): Promise<unknown> => {
    this.calls.push({ path, body, csrf });
    const gate = this.gates.get(path);
    if (gate !== undefined) {
      this.gates.delete(path);
      gate.reached();
      await gate.opened;
    }
    const failure = this.failures.get(path);
    if (failure !== undefined) {
      this.failures.delete(path);
      throw failure;
    }
    if (body !== undefined && csrf !== TEST_CSRF) throw apiFailure(403, 'csrf_rejected');
    return this.answer(path, body);
  };

  /** The next request to `path` fails with `failure`. */
  failNext(path: string, failure: Error): void {
    this.failures.set(path, failure);
  }

  /** The next request to `path` waits until the gate is released. */
  hold(path: string): Gate {
    let reached = () => {};
    let release = () => {};
    const reachedPromise = new Promise<void>((resolve) => {
      reached = resolve;
    });
    const opened = new Promise<void>((resolve) => {
      release = resolve;
    });
    this.gates.set(path, { reached, opened });
    return { reached: reachedPromise, release };
  }

  callsTo(path: string): RecordedCall[] {
    return this.calls.filter((call) => call.path === path);
  }

  private answer(path: string, body: unknown): unknown {
    const parts = path.split('/').map(decodeURIComponent);
    if (path === 'mcp') return this.overview();
    if (path === 'mcp/grants') return this.createGrant(body as { label: string; project_id: string; allow_proposals: boolean });
    if (parts[1] === 'grants' && parts[3] === 'revoke') return this.revoke(parts[2] ?? '');
    if (parts[1] === 'proposals' && parts.length === 3) return this.proposal(parts[2] ?? '');
    if (parts[1] === 'proposals' && parts[3] === 'review') return this.review(parts[2] ?? '', body as { checksum: string; approve: boolean });
    if (path === 'mcp/oauth/request') return this.consentDetails;
    if (path === 'mcp/oauth/decision') return { redirect: this.redirect };
    throw apiFailure(404, 'not_found');
  }

  private overview() {
    return {
      endpoint: this.endpoint,
      projects: this.projects,
      grants: this.grants.map((grant) => ({ ...grant })),
      proposals: this.proposals.map(({ id, label, project_id, state, actions }) => ({
        id,
        label,
        project_id,
        state,
        action_count: actions.length,
      })),
    };
  }

  private createGrant(draft: { label: string; project_id: string; allow_proposals: boolean }): NewGrant {
    this.grantCount += 1;
    const id = `grant ${this.grantCount}/new`;
    this.grants.push({ id, label: draft.label, project_id: draft.project_id, active: true, allow_proposals: draft.allow_proposals });
    return { id, token: `mcp-token-${this.grantCount}`, expires_unix: 1_900_000_000 };
  }

  private revoke(id: string): null {
    const grant = this.grants.find((candidate) => candidate.id === id);
    if (grant === undefined) throw apiFailure(404, 'not_found');
    grant.active = false;
    return null;
  }

  private proposal(id: string): ServerProposal {
    const proposal = this.proposals.find((candidate) => candidate.id === id);
    if (proposal === undefined) throw apiFailure(404, 'not_found');
    return structuredClone(proposal);
  }

  private review(id: string, decision: { checksum: string; approve: boolean }): null {
    const proposal = this.proposals.find((candidate) => candidate.id === id);
    if (proposal === undefined) throw apiFailure(404, 'not_found');
    if (proposal.checksum !== decision.checksum || proposal.state !== 'pending') throw apiFailure(409, 'mcp_proposal_stale');
    proposal.state = decision.approve ? 'approved' : 'declined';
    return null;
  }
}
