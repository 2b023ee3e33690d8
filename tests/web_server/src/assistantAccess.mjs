// Assistant clients' access to one project: one-hour grants whose token is
// shown once (only its hash is kept), proposals whose checksum names the
// exact version the user reviewed, and the consent request with its
// redirect back to the client.

import { createHash, randomBytes, randomUUID } from 'node:crypto';

const kGrantLifetimeSeconds = 3600;
const kLabelMaxChars = 80;
const kPendingState = 'pending';

function refusal(status, code) {
  return { ok: false, status, code };
}

function sha256(text) {
  return createHash('sha256').update(text).digest('hex');
}

function wallClockSeconds() {
  return Math.floor(Date.now() / 1000);
}

function isLoopbackHost(hostname) {
  return hostname === 'localhost' || hostname === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(hostname);
}

/** The consent request as the client sent it, when it is one this server can answer. */
function readConsentRequest(request) {
  if (request === null || typeof request !== 'object' || Array.isArray(request)) return undefined;
  const { name, redirect_uri: redirectUri, state } = request;
  if (typeof name !== 'string' || name.trim() === '' || typeof redirectUri !== 'string') return undefined;
  let callback;
  try {
    callback = new URL(redirectUri);
  } catch {
    return undefined;
  }
  if (callback.protocol !== 'https:' && !(callback.protocol === 'http:' && isLoopbackHost(callback.hostname))) return undefined;
  if (state !== undefined && typeof state !== 'string') return undefined;
  return { name: name.trim(), callback, state, allowProposals: request.allow_proposals === true };
}

export class AssistantAccess {
  /** `projects()` lists the library's projects as [{ id, title }]; `now()` is the time in seconds. */
  constructor(projects, endpoint, now = wallClockSeconds) {
    this.projects = projects;
    this.endpoint = endpoint;
    this.now = now;
    this.grants = new Map();
    this.proposals = new Map();
  }

  isActive(grant) {
    return !grant.revoked && grant.expiresUnix > this.now();
  }

  /** The active grant whose token this is, or undefined. */
  grantOfToken(token) {
    if (typeof token !== 'string' || token === '') return undefined;
    const tokenHash = sha256(token);
    for (const grant of this.grants.values()) {
      if (grant.tokenHash === tokenHash) return this.isActive(grant) ? grant : undefined;
    }
    return undefined;
  }

  overview() {
    return {
      endpoint: this.endpoint,
      projects: this.projects(),
      grants: [...this.grants.values()].map((grant) => ({
        id: grant.id,
        label: grant.label,
        project_id: grant.projectId,
        active: this.isActive(grant),
        allow_proposals: grant.allowProposals,
      })),
      proposals: [...this.proposals.values()].map((proposal) => ({
        id: proposal.id,
        label: proposal.label,
        project_id: proposal.projectId,
        action_count: proposal.actions.length,
        state: proposal.state,
      })),
    };
  }

  hasProject(projectId) {
    return this.projects().some((project) => project.id === projectId);
  }

  createGrant({ label, project_id: projectId, allow_proposals: allowProposals }) {
    if (typeof label !== 'string' || label.trim() === '' || label.trim().length > kLabelMaxChars) return refusal(400, 'invalid_label');
    if (typeof projectId !== 'string' || !this.hasProject(projectId)) return refusal(404, 'project_not_found');
    const token = randomBytes(32).toString('base64url');
    const grant = {
      id: randomUUID(),
      label: label.trim(),
      projectId,
      allowProposals: allowProposals === true,
      tokenHash: sha256(token),
      expiresUnix: this.now() + kGrantLifetimeSeconds,
      revoked: false,
    };
    this.grants.set(grant.id, grant);
    return { ok: true, grant, value: { id: grant.id, token, expires_unix: grant.expiresUnix } };
  }

  revokeGrant(id) {
    const grant = this.grants.get(id);
    if (grant === undefined) return refusal(404, 'grant_not_found');
    grant.revoked = true;
    // The permission the reviewer approved under is gone.
    for (const proposal of this.proposals.values()) {
      if (proposal.grantId === id && proposal.state === 'approved') proposal.state = 'stale';
    }
    return { ok: true };
  }

  /** A proposal a client submitted under its grant, waiting for review. */
  recordProposal(grant, label, actions) {
    const proposal = { id: randomUUID(), label, projectId: grant.projectId, grantId: grant.id, actions, state: kPendingState, checksum: '' };
    proposal.checksum = this.checksumOf(proposal);
    this.proposals.set(proposal.id, proposal);
    return proposal;
  }

  /** The grant's own proposal, or undefined. */
  proposalOfGrant(grant, id) {
    const proposal = this.proposals.get(id);
    return proposal?.grantId === grant.id ? proposal : undefined;
  }

  /** A proposal as a client would submit it; its checksum covers everything the user reviews. */
  seedProposal({ label, project_id: projectId, actions }) {
    if (typeof label !== 'string' || typeof projectId !== 'string' || !Array.isArray(actions)) return refusal(400, 'bad_request');
    const proposal = { id: randomUUID(), label, projectId, actions, state: kPendingState, checksum: '' };
    proposal.checksum = this.checksumOf(proposal);
    this.proposals.set(proposal.id, proposal);
    return { ok: true, value: this.proposalValue(proposal) };
  }

  checksumOf(proposal) {
    return sha256(JSON.stringify([proposal.id, proposal.label, proposal.projectId, proposal.actions]));
  }

  /** The client's proposal changed after it was shown: a review of the old version is stale. */
  changeProposal(id, actions) {
    const proposal = this.proposals.get(id);
    if (proposal === undefined) return refusal(404, 'proposal_not_found');
    if (!Array.isArray(actions)) return refusal(400, 'bad_request');
    proposal.actions = actions;
    proposal.checksum = this.checksumOf(proposal);
    if (proposal.state === 'approved') proposal.state = 'stale';
    return { ok: true, value: this.proposalValue(proposal) };
  }

  proposalValue(proposal) {
    const { id, label, projectId, state, checksum, actions } = proposal;
    return { id, label, project_id: projectId, state, checksum, actions };
  }

  proposal(id) {
    const proposal = this.proposals.get(id);
    return proposal === undefined ? refusal(404, 'proposal_not_found') : { ok: true, value: this.proposalValue(proposal) };
  }

  review(id, { checksum, approve }) {
    const proposal = this.proposals.get(id);
    if (proposal === undefined) return refusal(404, 'proposal_not_found');
    if (typeof checksum !== 'string' || typeof approve !== 'boolean') return refusal(400, 'bad_request');
    if (checksum !== proposal.checksum || proposal.state !== kPendingState) return refusal(409, 'mcp_proposal_stale');
    proposal.state = approve ? 'approved' : 'declined';
    return { ok: true };
  }

  consentDetails(request) {
    const consent = readConsentRequest(request);
    if (consent === undefined) return refusal(400, 'mcp_request_invalid');
    return {
      ok: true,
      value: {
        name: consent.name,
        callback: consent.callback.href,
        local: isLoopbackHost(consent.callback.hostname),
        projects: this.projects(),
        allow_proposals: consent.allowProposals,
      },
    };
  }

  /** Allowing makes a grant and returns a code with the client's state; declining returns the refusal. */
  decide({ request, project_id: projectId, allow_proposals: allowProposals }) {
    const consent = readConsentRequest(request);
    if (consent === undefined) return refusal(400, 'mcp_request_invalid');
    const redirect = new URL(consent.callback);
    if (consent.state !== undefined) redirect.searchParams.set('state', consent.state);
    if (projectId === null) {
      redirect.searchParams.set('error', 'access_denied');
      return { ok: true, value: { redirect: redirect.href } };
    }
    const created = this.createGrant({
      label: consent.name.slice(0, kLabelMaxChars),
      project_id: projectId,
      allow_proposals: consent.allowProposals && allowProposals === true,
    });
    if (!created.ok) return created;
    // The client would trade this code for the grant at the protocol
    // endpoint, which this test server leaves out.
    redirect.searchParams.set('code', randomBytes(24).toString('base64url'));
    return { ok: true, value: { redirect: redirect.href } };
  }
}
