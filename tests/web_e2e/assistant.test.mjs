// Assistant access through the web interface: one-hour grants whose token is
// shown once, proposals reviewed by checksum, and the consent request with
// its redirect back to the client.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { call, createAccount, openServerPage, startBrowser, startWebServer, testSwitch } from './harness.mjs';

let server;
let browser;
let session;

before(async () => {
  server = await startWebServer();
  browser = await startBrowser();
  await openServerPage(browser.driver, server);
  ({ session } = await createAccount(browser.driver, 'reviewer'));
  await testSwitch(server, 'commit', {
    entities: {
      'board/root': { boardTitle: '' },
      'board/b-coast': { boardTitle: 'Coast' },
      'project/p-coast': { id: 'p-coast', title: 'Coastline study', rootBoardId: 'b-coast' },
    },
  });
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

const write = (path, body) => call(browser.driver, path, { body, csrf: session.csrf });

test('a grant lasts an hour and its token is shown only when it is made', async () => {
  const before = Math.floor(Date.now() / 1000);
  const made = await write('mcp/grants', { label: '  Research assistant ', project_id: 'p-coast', allow_proposals: true });
  assert.equal(made.status, 200);
  assert.ok(made.json.token.length >= 32);
  assert.ok(made.json.expires_unix >= before + 3600 && made.json.expires_unix <= Math.ceil(Date.now() / 1000) + 3600);

  const overview = (await call(browser.driver, 'mcp')).json;
  assert.deepEqual(overview.projects, [{ id: 'p-coast', title: 'Coastline study' }]);
  assert.deepEqual(overview.grants, [{ id: made.json.id, label: 'Research assistant', project_id: 'p-coast', active: true, allow_proposals: true }]);
  assert.ok(!JSON.stringify(overview).includes(made.json.token), 'the token is not shown again');

  assert.equal((await write(`mcp/grants/${made.json.id}/revoke`, {})).status, 204);
  assert.equal((await call(browser.driver, 'mcp')).json.grants[0].active, false);

  const refusals = [
    { body: { label: ' ', project_id: 'p-coast', allow_proposals: false }, code: 'invalid_label' },
    { body: { label: 'x'.repeat(81), project_id: 'p-coast', allow_proposals: false }, code: 'invalid_label' },
    { body: { label: 'Client', project_id: 'p-elsewhere', allow_proposals: false }, code: 'project_not_found' },
  ];
  for (const { body, code } of refusals) assert.equal((await write('mcp/grants', body)).json.code, code);
});

test('a review names the version it saw: a changed proposal is stale', async () => {
  const actions = [{ type: 'add_note', object_id: 'n1', board: 'Coast', title: 'Dune erosion', body: 'Seen after the storm' }];
  const seeded = await testSwitch(server, 'proposals', { label: 'Research assistant', project_id: 'p-coast', actions });
  const shown = (await call(browser.driver, `mcp/proposals/${seeded.id}`)).json;
  assert.deepEqual([shown.state, shown.actions], ['pending', actions]);
  assert.equal((await call(browser.driver, 'mcp')).json.proposals[0].action_count, 1);

  await testSwitch(server, `proposals/${seeded.id}/change`, { actions: [...actions, { ...actions[0], object_id: 'n2' }] });
  const stale = await write(`mcp/proposals/${seeded.id}/review`, { checksum: shown.checksum, approve: true });
  assert.deepEqual([stale.status, stale.json.code], [409, 'mcp_proposal_stale']);

  const fresh = (await call(browser.driver, `mcp/proposals/${seeded.id}`)).json;
  assert.equal((await write(`mcp/proposals/${seeded.id}/review`, { checksum: fresh.checksum, approve: true })).status, 204);
  assert.equal((await call(browser.driver, `mcp/proposals/${seeded.id}`)).json.state, 'approved');
  await testSwitch(server, `proposals/${seeded.id}/change`, { actions });
  assert.equal((await call(browser.driver, `mcp/proposals/${seeded.id}`)).json.state, 'stale', 'an approved version that changed needs a new review');
});

test('the consent request names the client and returns it to its address with a code or a refusal', async () => {
  const request = { name: 'Desk assistant', redirect_uri: 'http://127.0.0.1:7777/callback', state: 'xyz', allow_proposals: true };
  const details = await write('mcp/oauth/request', request);
  assert.deepEqual(details.json, {
    name: 'Desk assistant',
    callback: 'http://127.0.0.1:7777/callback',
    local: true,
    projects: [{ id: 'p-coast', title: 'Coastline study' }],
    allow_proposals: true,
  });

  const allowed = new URL((await write('mcp/oauth/decision', { request, project_id: 'p-coast', allow_proposals: true })).json.redirect);
  assert.equal(`${allowed.origin}${allowed.pathname}`, 'http://127.0.0.1:7777/callback');
  assert.equal(allowed.searchParams.get('state'), 'xyz');
  assert.ok(allowed.searchParams.get('code'));
  const grants = (await call(browser.driver, 'mcp')).json.grants;
  assert.ok(grants.some((grant) => grant.label === 'Desk assistant' && grant.active && grant.allow_proposals));

  const declined = new URL((await write('mcp/oauth/decision', { request, project_id: null, allow_proposals: false })).json.redirect);
  assert.deepEqual([declined.searchParams.get('error'), declined.searchParams.get('code')], ['access_denied', null]);

  for (const invalid of [{ name: 'x', redirect_uri: 'javascript:alert(1)' }, { name: 'x', redirect_uri: 'http://attacker.example/cb' }, 'text']) {
    assert.deepEqual((await write('mcp/oauth/request', invalid)).json, { code: 'mcp_request_invalid' });
  }
  await testSwitch(server, 'config', { mcp_enabled: false });
  assert.equal((await call(browser.driver, 'config')).json.mcp_enabled, false);
  assert.equal((await call(browser.driver, 'mcp')).status, 404);
});
