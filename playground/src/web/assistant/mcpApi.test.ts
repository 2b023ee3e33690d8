// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Session } from '../data/types';
import { createMcpApi, mcpErrorText, type McpApi } from './mcpApi';
import { apiFailure } from './testing/fakeMcpServer';

const session: Session = { library_id: 'lib-1', title: 'Field notes', handle: 'ada', csrf: 'csrf-1' };
const OTHER = 'Mivora could not complete this request. Refresh and try again.';

function answering(answer: unknown): McpApi {
  return createMcpApi(async () => answer, session, () => 'https://mivora.test/studio#connect-mcp=x');
}

const newGrant = (api: McpApi) => api.createGrant({ label: 'x', project_id: 'p', allow_proposals: false });

describe('mcpErrorText', () => {
  it.each([
    ['a stale proposal', apiFailure(409, 'mcp_proposal_stale'), 'The workspace or permission changed. Ask the client to submit a fresh proposal.'],
    ['a signed-out session', apiFailure(401, 'session_required'), 'Sign in again to manage MCP access.'],
    ['a server failure', apiFailure(500, 'unavailable'), OTHER],
    ['a refused write', apiFailure(403, 'csrf_rejected'), OTHER],
    ['a network failure', new TypeError('Failed to fetch'), OTHER],
    ['a thrown text', 'boom', OTHER],
  ])('shows %s as its text', (_, failure, text) => {
    expect(mcpErrorText(failure)).toBe(text);
  });
});

describe('answers the screens cannot use', () => {
  it.each([
    ['a grant without its token', newGrant, { id: 'g1', expires_unix: 1 }],
    ['a grant without an expiry', newGrant, { id: 'g1', token: 't' }],
    ['a proposal without a checksum', (api: McpApi) => api.loadProposal('p1'), { id: 'p1', state: 'pending', actions: [] }],
    ['connection details without a callback', (api: McpApi) => api.requestConsent({}), { name: 'Client', projects: [] }],
    ['an overview that is a list', (api: McpApi) => api.loadOverview(), []],
  ])('treat %s as a failure', async (_, call, answer) => {
    expect(await call(answering(answer))).toEqual({ ok: false, failure: OTHER });
  });

  it('drops listed records without an id and reads missing text as empty', async () => {
    const answer = {
      endpoint: 'https://mivora.test/mcp',
      projects: [{ id: 'p1', title: 'Rivers' }, { title: 'No id' }, null],
      grants: [{ id: 'g1', label: 'Writer', project_id: 'p1', active: 'yes' }, { label: 'No id' }],
      proposals: [{ id: 'q1', action_count: -2 }],
    };
    expect(await answering(answer).loadOverview()).toEqual({
      ok: true,
      value: {
        endpoint: 'https://mivora.test/mcp',
        projects: [{ id: 'p1', title: 'Rivers' }],
        grants: [{ id: 'g1', label: 'Writer', project_id: 'p1', active: false, allow_proposals: false }],
        proposals: [{ id: 'q1', label: '', project_id: '', action_count: 0, state: '' }],
      },
    });
  });

  it('resolves a relative redirect against the page and accepts only web addresses', async () => {
    const decide = (redirect: string) => answering({ redirect }).decideConsent({}, null, false);
    expect(await decide('/oauth/done?code=1')).toEqual({ ok: true, value: 'https://mivora.test/oauth/done?code=1' });
    expect(await decide('http://127.0.0.1:9/cb')).toEqual({ ok: true, value: 'http://127.0.0.1:9/cb' });
    for (const unsafe of ['javascript:alert(1)', 'data:text/html,x', 'file:///etc/passwd']) {
      expect(await decide(unsafe)).toEqual({ ok: false, failure: OTHER });
    }
  });
});
