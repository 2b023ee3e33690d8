// The endpoint assistant clients connect to ("/v1/mcp"): JSON-RPC 2.0 over
// POST, as the Model Context Protocol's HTTP transport carries it. Every
// request carries a grant's token as a bearer credential; a grant reads its
// one project, proposes changes there for the user's review, and applies a
// proposal the user approved, through the same library commit as every other
// change of this server.

import { codeReply, emptyReply, jsonReply, objectOf } from './replies.mjs';
import { completeActions, projectBoards, projectReading, proposalChanges } from './projectProposals.mjs';

const kProtocolVersion = '2025-06-18';
const kProposalLabelMaxChars = 80;
const kMethodNotFound = -32601;
const kInvalidRequest = -32600;
const kInvalidParams = -32602;

const kTools = [
  {
    name: 'read_project',
    description: 'Reads the boards and materials of the project this access was granted for.',
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'propose_changes',
    description: 'Proposes notes, note edits and relationships in the project; the user reviews them before they can be applied.',
    inputSchema: {
      type: 'object',
      properties: {
        label: { type: 'string' },
        actions: {
          type: 'array',
          items: {
            type: 'object',
            properties: {
              type: { enum: ['add_note', 'edit_note', 'add_relationship'] },
              board: { type: 'string' },
              object_id: { type: 'string' },
              title: { type: 'string' },
              body: { type: 'string' },
              source: { type: 'string' },
              from: { type: 'string' },
              to: { type: 'string' },
              relationship_type: { type: 'string' },
              label: { type: 'string' },
            },
            required: ['type'],
          },
        },
      },
      required: ['actions'],
    },
  },
  {
    name: 'proposal_status',
    description: 'Reports whether a proposal is pending, approved, declined, stale or applied.',
    inputSchema: { type: 'object', properties: { proposal_id: { type: 'string' } }, required: ['proposal_id'] },
  },
  {
    name: 'apply_proposal',
    description: 'Applies a proposal the user approved to the library.',
    inputSchema: { type: 'object', properties: { proposal_id: { type: 'string' } }, required: ['proposal_id'] },
  },
];

function rpcResult(id, result) {
  return jsonReply(200, { jsonrpc: '2.0', id, result });
}

function rpcError(id, code, message) {
  return jsonReply(200, { jsonrpc: '2.0', id, error: { code, message } });
}

function toolAnswer(value) {
  return { content: [{ type: 'text', text: JSON.stringify(value) }], structuredContent: value };
}

function toolRefusal(code) {
  return { content: [{ type: 'text', text: JSON.stringify({ code }) }], structuredContent: { code }, isError: true };
}

function bearerToken(headers) {
  const match = /^Bearer (\S+)$/.exec(headers.authorization ?? '');
  return match === null ? undefined : match[1];
}

function tokenRefused() {
  const reply = codeReply(401, 'invalid_token');
  reply.headers['www-authenticate'] = 'Bearer error="invalid_token"';
  return reply;
}

function proposalState(proposal) {
  return { proposal_id: proposal.id, state: proposal.state, checksum: proposal.checksum };
}

/** Answers the requests of "/v1/mcp" (see main.mjs for what `app` holds). */
export function assistantProtocol(app) {
  const { access, mirror, settings } = app;

  async function readProject(grant) {
    const refreshed = await mirror.refresh();
    if (!refreshed.ok) return toolRefusal('unavailable');
    if (projectBoards(mirror.entities, grant.projectId).length === 0) return toolRefusal('project_not_found');
    return toolAnswer(projectReading(mirror.entities, grant.projectId));
  }

  async function proposeChanges(grant, args) {
    if (!grant.allowProposals) return toolRefusal('proposals_not_allowed');
    const refreshed = await mirror.refresh();
    if (!refreshed.ok) return toolRefusal('unavailable');
    const completed = completeActions(mirror.entities, grant.projectId, args.actions);
    if (!completed.ok) return toolRefusal(completed.code);
    const label = typeof args.label === 'string' && args.label.trim() !== '' ? args.label.trim().slice(0, kProposalLabelMaxChars) : grant.label;
    return toolAnswer(proposalState(access.recordProposal(grant, label, completed.actions)));
  }

  function proposalStatus(grant, args) {
    const proposal = access.proposalOfGrant(grant, args.proposal_id);
    return proposal === undefined ? toolRefusal('proposal_not_found') : toolAnswer(proposalState(proposal));
  }

  async function applyProposal(grant, args) {
    const proposal = access.proposalOfGrant(grant, args.proposal_id);
    if (proposal === undefined) return toolRefusal('proposal_not_found');
    if (proposal.state === 'applied') return toolAnswer(proposalState(proposal));
    const committed = await mirror.commit((library) => {
      // Checked inside the commit, after any review or revocation queued before it.
      if (!access.isActive(grant)) return { ok: false, code: 'invalid_token' };
      if (proposal.state === 'stale') return { ok: false, code: 'mcp_proposal_stale' };
      if (proposal.state !== 'approved') return { ok: false, code: 'proposal_not_approved' };
      const made = proposalChanges(library.entities, proposal.projectId, proposal.actions);
      if (made.stale) {
        proposal.state = 'stale';
        return { ok: false, code: 'mcp_proposal_stale' };
      }
      return { changes: made.changes };
    });
    if (!committed.ok) return toolRefusal(committed.code === undefined || committed.status !== undefined ? 'unavailable' : committed.code);
    proposal.state = 'applied';
    return toolAnswer(proposalState(proposal));
  }

  const toolHandlers = { read_project: readProject, propose_changes: proposeChanges, proposal_status: proposalStatus, apply_proposal: applyProposal };

  async function callTool(grant, params) {
    if (typeof params?.name !== 'string' || !Object.hasOwn(toolHandlers, params.name)) {
      return { error: [kInvalidParams, `unknown tool ${String(params?.name)}`] };
    }
    const handler = toolHandlers[params.name];
    return { result: await handler(grant, objectOf(params.arguments) ?? {}) };
  }

  async function answerCall(grant, call) {
    if (call.method === 'initialize') {
      return { result: { protocolVersion: kProtocolVersion, capabilities: { tools: {} }, serverInfo: { name: 'mivora-test', version: '1' } } };
    }
    if (call.method === 'ping') return { result: {} };
    if (call.method === 'tools/list') return { result: { tools: kTools } };
    if (call.method === 'tools/call') return callTool(grant, objectOf(call.params));
    return { error: [kMethodNotFound, `unknown method ${String(call.method)}`] };
  }

  return async function route(request) {
    if (!settings.mcpEnabled) return codeReply(404, 'mcp_disabled');
    if (request.method !== 'POST') return codeReply(405, 'post_required');
    const grant = access.grantOfToken(bearerToken(request.headers));
    if (grant === undefined) return tokenRefused();
    const call = objectOf(request.json);
    if (call === null || call.jsonrpc !== '2.0' || typeof call.method !== 'string') return rpcError(call?.id ?? null, kInvalidRequest, 'not a JSON-RPC request');
    // A notification is acknowledged without an answer.
    if (call.id === undefined) return emptyReply(202);
    const answer = await answerCall(grant, call);
    return answer.error === undefined ? rpcResult(call.id, answer.result) : rpcError(call.id, ...answer.error);
  };
}
