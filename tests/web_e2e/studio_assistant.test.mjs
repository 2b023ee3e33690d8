// Assistant access through the edition's screens: a one-hour grant whose
// token shows once, proposals approved or found stale, and the consent page
// that a client's request opens, which returns the browser to the client
// with its answer.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, afterEach, before, test } from 'node:test';
import { call, openServerPage, startBrowser, startWebServer, syncLibrary, testSwitch } from './harness.mjs';
import {
  button, By, click, closeRecoveryCode, createAccountOnScreen, field, find, openEdition, pageText, screenshot,
  typeInto, waitForText, waitForTextGone, waitForWorkspace, words,
} from './screens.mjs';

const kWaitMs = 180000;
const kProjects = {
  'board/root': { boardTitle: '' },
  'board/b-coast': { boardTitle: 'Coast' },
  'project/p-coast': { id: 'p-coast', title: 'Coastline study', rootBoardId: 'b-coast' },
  'board/b-dunes': { boardTitle: 'Dunes' },
  'project/p-dunes': { id: 'p-dunes', title: 'Dune survey', rootBoardId: 'b-dunes' },
};

let server;
let browser;
let client;

/** A client's own page on this machine, where the consent page sends the browser back. */
function startClientCallback() {
  const visits = [];
  const http = createServer((request, response) => {
    visits.push(new URL(request.url, 'http://127.0.0.1'));
    response.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>Client</title><p>Back at the client</p>');
  });
  return new Promise((resolveStart) => {
    http.listen(0, '127.0.0.1', () => {
      resolveStart({
        address: `http://127.0.0.1:${http.address().port}/callback`,
        /** Waits for the browser to arrive after `seen` visits; answers the address it came to. */
        visit: (driver, seen) => driver.wait(() => visits[seen] ?? null, kWaitMs, 'waiting for the browser at the client'),
        get count() {
          return visits.length;
        },
        stop: () => new Promise((resolveStop) => http.close(resolveStop)),
      });
    });
  });
}

before(async () => {
  server = await startWebServer(['--title', 'Shoreline']);
  browser = await startBrowser();
  client = await startClientCallback();
  await openEdition(browser.driver, server);
  await createAccountOnScreen(browser.driver, 'warden');
  await closeRecoveryCode(browser.driver);
  await testSwitch(server, 'commit', { entities: kProjects });
  await waitForWorkspace(browser.driver);
});

afterEach(async () => {
  await testSwitch(server, 'clear-faults');
});

after(async () => {
  await browser?.stop();
  await server?.stop();
  await client?.stop();
});

async function openPanel(driver) {
  await openEdition(driver, server);
  await waitForWorkspace(driver);
  await click(driver, button('Devices and recovery'));
  await click(driver, button('MCP access and proposals'));
  await find(driver, words('Project access'), 'the access panel');
  await waitForTextGone(driver, 'Loading project access…');
}

test('a grant made in the panel shows its token once, and revoking it hides the token', async () => {
  const { driver } = browser;
  await openPanel(driver);
  await click(driver, button('Project'));
  await click(driver, By.xpath('//*[@role="option" and normalize-space()="Dune survey"]'));
  await typeInto(driver, By.css('input[placeholder="Research assistant"]'), 'Tide tables bot');
  await click(driver, field('Allow proposed changes for review'));
  await click(driver, button('Create one-hour access'));
  await waitForText(driver, 'Copy this token into your MCP client. It expires at ');
  const token = (await (await find(driver, By.css('.mcp-token code'))).getText()).trim();
  assert.ok(token.length >= 32, token);
  await waitForText(driver, 'Tide tables bot');
  await waitForText(driver, 'Dune survey · Read and propose');
  await screenshot(driver, 'assistant-1-token');
  const { grants } = (await call(driver, 'mcp')).json;
  assert.deepEqual(grants.map(({ label, project_id, active, allow_proposals }) => [label, project_id, active, allow_proposals]), [['Tide tables bot', 'p-dunes', true, true]]);

  // Reopened, the panel lists the grant without its token.
  await openPanel(driver);
  await waitForText(driver, 'Tide tables bot');
  assert.ok(!(await pageText(driver)).includes(token));

  // Revoking the grant whose token is on screen hides it.
  await typeInto(driver, By.css('input[placeholder="Research assistant"]'), 'Second helper');
  await click(driver, button('Create one-hour access'));
  await waitForText(driver, 'Copy this token into your MCP client.');
  await click(driver, button('Revoke access for Second helper'));
  await waitForTextGone(driver, 'Copy this token into your MCP client.');
  await waitForText(driver, 'Inactive');
});

test('a proposal is approved in the panel, and one that changed meanwhile is found stale', async () => {
  const { driver } = browser;
  const actions = [{ type: 'add_note', object_id: 'n-erosion', board: 'Coast', title: 'Dune erosion', body: 'Seen after the storm' }];
  const approved = await testSwitch(server, 'proposals', { label: 'Tide tables bot', project_id: 'p-coast', actions });
  const changing = await testSwitch(server, 'proposals', {
    label: 'Tide tables bot',
    project_id: 'p-dunes',
    actions: [{ type: 'add_relationship', relationship_id: 'r1', from_title: 'Marram grass', to_title: 'Dune erosion', relationship_type: 'slows_down' }],
  });
  await openPanel(driver);
  await waitForText(driver, 'Coastline study · 1 change · pending');

  const reviewButtons = By.xpath('//li[contains(normalize-space(), "Coastline study")]//button[normalize-space()="Review"]');
  await click(driver, reviewButtons);
  await find(driver, words('Review proposal'));
  await waitForText(driver, 'New note · Coast');
  await waitForText(driver, 'Seen after the storm');
  await screenshot(driver, 'assistant-2-proposal');
  await click(driver, button('Approve proposal'));
  await waitForText(driver, 'Approved. The client can apply this version.');
  assert.equal((await call(driver, `mcp/proposals/${approved.id}`)).json.state, 'approved');

  await click(driver, button('Back to MCP access'));
  await click(driver, By.xpath('//li[contains(normalize-space(), "Dune survey")]//button[normalize-space()="Review"]'));
  await waitForText(driver, 'Marram grass → Dune erosion');
  await waitForText(driver, 'slows down');
  // The client sends a new version while the old one is on screen.
  await testSwitch(server, `proposals/${changing.id}/change`, {
    actions: [{ type: 'add_relationship', relationship_id: 'r1', from_title: 'Marram grass', to_title: 'Dune erosion', relationship_type: 'causes' }],
  });
  await click(driver, button('Approve proposal'));
  await waitForText(driver, 'The workspace or permission changed. Ask the client to submit a fresh proposal.');
  assert.equal((await call(driver, `mcp/proposals/${changing.id}`)).json.state, 'pending', 'the changed version is not approved');
});

test('the consent page allows and declines, and returns the browser to the client each time', async () => {
  const { driver } = browser;
  const request = (state) => JSON.stringify({ name: 'Desk assistant', redirect_uri: client.address, state, allow_proposals: true });
  const consent = (state) => `/studio#connect-mcp=${encodeURIComponent(request(state))}`;

  let seen = client.count;
  await openEdition(driver, server, consent('allow-1'));
  await find(driver, words('Connect to Mivora'));
  await waitForText(driver, 'Desk assistant is asking to read one project in warden for one hour.');
  await waitForText(driver, 'That address is on this device. Continue only if you opened this request from the client yourself.');
  await screenshot(driver, 'assistant-3-consent');
  await click(driver, button('Choose a project…'));
  await click(driver, By.xpath('//*[@role="option" and normalize-space()="Coastline study"]'));
  await click(driver, field('Allow proposed changes for review'));
  await click(driver, button('Allow access'));
  const allowed = await client.visit(driver, seen);
  assert.equal(allowed.searchParams.get('state'), 'allow-1');
  assert.ok(allowed.searchParams.get('code'), 'an allowed request returns a code');
  await openServerPage(driver, server);
  const { grants } = (await call(driver, 'mcp')).json;
  assert.ok(grants.some((grant) => grant.label === 'Desk assistant' && grant.project_id === 'p-coast' && grant.allow_proposals));

  seen = client.count;
  await openEdition(driver, server, consent('decline-1'));
  await click(driver, button('Decline'));
  const declined = await client.visit(driver, seen);
  assert.deepEqual([declined.searchParams.get('state'), declined.searchParams.get('error'), declined.searchParams.get('code')], ['decline-1', 'access_denied', null]);
});

test('a hostile or broken connection request shows its text and leads back to the studio', async () => {
  const { driver } = browser;
  const unavailable = 'This connection request is unavailable. Start again from your client.';
  const cases = [
    { name: 'not JSON', fragment: 'connect-mcp=%7Bname' },
    { name: 'a script address', fragment: `connect-mcp=${encodeURIComponent(JSON.stringify({ name: 'x', redirect_uri: 'javascript:alert(1)' }))}` },
    { name: 'an address elsewhere', fragment: `connect-mcp=${encodeURIComponent(JSON.stringify({ name: 'x', redirect_uri: 'http://attacker.example/cb' }))}` },
    { name: 'a bare value', fragment: 'connect-mcp=42' },
    { name: 'markup for a name', fragment: `connect-mcp=${encodeURIComponent(JSON.stringify({ name: '<img src=x onerror=alert(1)>', redirect_uri: 'http://attacker.example/cb' }))}` },
  ];
  await openServerPage(driver, server);
  const grantsBefore = (await call(driver, 'mcp')).json.grants.length;
  for (const { name, fragment } of cases) {
    await openEdition(driver, server, `/studio#${fragment}`);
    await waitForText(driver, unavailable);
    assert.equal(await driver.executeScript('return document.querySelectorAll("img").length'), 0, `${name}: no markup from the request`);
  }
  await click(driver, button('Back to Mivora'));
  await waitForWorkspace(driver);
  assert.equal(await driver.executeScript('return location.hash'), '');
  assert.equal((await call(driver, 'mcp')).json.grants.length, grantsBefore, 'no grant came of them');
});

// Two notes on the Coast board, which the coast project's clients may read and change.
const kCoastNotes = {
  'object/n-marram': { id: 'n-marram', kind: 'note', title: 'Marram grass', body: 'Binds the sand', role: 'Note' },
  'placements/b-coast/pl-marram': { order: 0, item: { id: 'pl-marram', objectId: 'n-marram', x: 0, y: 0, w: 240, h: 160, rotation: 0 } },
  'object/n-storm': { id: 'n-storm', kind: 'note', title: 'Storm of March', body: 'Cut the foredune', role: 'Note' },
  'placements/b-coast/pl-storm': { order: 1, item: { id: 'pl-storm', objectId: 'n-storm', x: 300, y: 0, w: 240, h: 160, rotation: 0 } },
  'object/n-orchid': { id: 'n-orchid', kind: 'note', title: 'Dune orchid', body: 'Slack behind the ridge', role: 'Note' },
  'placements/b-dunes/pl-orchid': { order: 0, item: { id: 'pl-orchid', objectId: 'n-orchid', x: 0, y: 0, w: 240, h: 160, rotation: 0 } },
};

/** An assistant client of the protocol endpoint, holding one token. */
function assistantClient(token) {
  let nextId = 1;
  const post = (message) =>
    fetch(`${server.origin}/v1/mcp`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify({ jsonrpc: '2.0', ...message }),
    });
  return {
    /** The JSON-RPC answer, or { status } when the HTTP request itself was refused. */
    async request(method, params = {}) {
      const response = await post({ id: nextId++, method, params });
      if (response.status !== 200) return { status: response.status, authenticate: response.headers.get('www-authenticate') };
      return response.json();
    },
    /** A tool's structured answer, with `refused` set when the tool reported an error. */
    async tool(name, args = {}) {
      const answer = await this.request('tools/call', { name, arguments: args });
      if (answer.result === undefined) return { refused: answer.status ?? answer.error?.message };
      return answer.result.isError ? { refused: answer.result.structuredContent.code } : answer.result.structuredContent;
    },
  };
}

async function createGrant(driver, label, projectTitle, allowProposals) {
  await openPanel(driver);
  await click(driver, button('Project'));
  await click(driver, By.xpath(`//*[@role="option" and normalize-space()="${projectTitle}"]`));
  await typeInto(driver, By.css('input[placeholder="Research assistant"]'), label);
  if (allowProposals) await click(driver, field('Allow proposed changes for review'));
  await click(driver, button('Create one-hour access'));
  await waitForText(driver, 'Copy this token into your MCP client.');
  return (await (await find(driver, By.css('.mcp-token code'))).getText()).trim();
}

async function reviewProposal(driver, label) {
  await click(driver, button('Refresh MCP access'));
  await click(driver, By.xpath(`//li[contains(normalize-space(), "${label}")]//button[normalize-space()="Review"]`));
  await find(driver, words('Review proposal'));
}

const objectOf = (entities, id) => entities[`object/${id}`];

test('a client proposes with its token, the proposal is approved in the panel, and the client applies it to the library', async () => {
  const { driver } = browser;
  await testSwitch(server, 'commit', { entities: kCoastNotes });
  const client = assistantClient(await createGrant(driver, 'Shore helper', 'Coastline study', true));

  assert.equal((await client.request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'test' } })).result.capabilities.tools !== undefined, true);
  const { tools } = (await client.request('tools/list')).result;
  assert.deepEqual(tools.map((tool) => tool.name).sort(), ['apply_proposal', 'proposal_status', 'propose_changes', 'read_project']);
  const reading = await client.tool('read_project');
  assert.equal(reading.project.title, 'Coastline study');
  assert.deepEqual(reading.materials.map((material) => material.title).sort(), ['Marram grass', 'Storm of March'], 'the other project stays hidden');

  const proposed = await client.tool('propose_changes', {
    label: 'Storm survey',
    actions: [
      { type: 'add_note', board: 'b-coast', title: 'Wrack line', body: 'Kelp at the spring-tide mark', source: 'n-storm' },
      { type: 'edit_note', object_id: 'n-marram', title: 'Marram grass', body: 'Binds the sand and survives burial' },
      { type: 'add_relationship', from: 'n-marram', to: 'n-storm', relationship_type: 'contradicts' },
    ],
  });
  assert.equal(proposed.state, 'pending');

  await reviewProposal(driver, 'Storm survey');
  await waitForText(driver, 'New note · Coast');
  await waitForText(driver, 'Linked material: Storm of March');
  await waitForText(driver, 'Binds the sand and survives burial');
  await waitForText(driver, 'Marram grass → Storm of March');
  await screenshot(driver, 'assistant-4-client-proposal');
  assert.equal((await client.tool('apply_proposal', { proposal_id: proposed.proposal_id })).refused, 'proposal_not_approved', 'nothing applies before the review');
  await click(driver, button('Approve proposal'));
  await waitForText(driver, 'Approved. The client can apply this version.');

  const applied = await client.tool('apply_proposal', { proposal_id: proposed.proposal_id });
  assert.equal(applied.state, 'applied');
  const { entities } = await syncLibrary(server);
  const [added] = Object.values(entities).filter((value) => value?.title === 'Wrack line');
  assert.deepEqual([added.kind, added.body, added.sourceId], ['note', 'Kelp at the spring-tide mark', 'n-storm']);
  assert.ok(Object.entries(entities).some(([key, value]) => key.startsWith('placements/b-coast/') && value.item.objectId === added.id), 'placed on its board');
  assert.equal(objectOf(entities, 'n-marram').body, 'Binds the sand and survives burial');
  const relationships = Object.entries(entities).filter(([key]) => key.startsWith('relationship/')).map(([, value]) => value);
  assert.deepEqual(relationships.map(({ from, to, type }) => [from, to, type]), [['n-marram', 'n-storm', 'contradicts']]);

  // The edition reads the applied change like any other.
  await click(driver, button('Back to MCP access'));
  await reviewProposal(driver, 'Storm survey');
  await waitForText(driver, 'Applied to the workspace.');
  await openEdition(driver, server, '/boards/b-coast');
  await find(driver, words('Wrack line'), 'the applied note on its board');
});

test('a declined proposal, or one the library moved past, changes nothing', async () => {
  const { driver } = browser;
  const client = assistantClient(await createGrant(driver, 'Second opinion', 'Coastline study', true));
  const marramBefore = objectOf((await syncLibrary(server)).entities, 'n-marram');

  const declined = await client.tool('propose_changes', {
    label: 'Rename the grass',
    actions: [{ type: 'edit_note', object_id: 'n-marram', title: 'Sea lyme grass', body: 'Wrong plant' }],
  });
  await reviewProposal(driver, 'Rename the grass');
  await click(driver, button('Decline proposal'));
  await waitForText(driver, 'Declined.');
  assert.equal((await client.tool('apply_proposal', { proposal_id: declined.proposal_id })).refused, 'proposal_not_approved');
  assert.deepEqual(objectOf((await syncLibrary(server)).entities, 'n-marram'), marramBefore);

  // Approved, but the note changed on another device before the client applied it.
  const overtaken = await client.tool('propose_changes', {
    label: 'Storm date',
    actions: [{ type: 'edit_note', object_id: 'n-storm', title: 'Storm of April', body: 'Cut the foredune' }],
  });
  await click(driver, button('Back to MCP access'));
  await reviewProposal(driver, 'Storm date');
  await click(driver, button('Approve proposal'));
  await waitForText(driver, 'Approved. The client can apply this version.');
  const editedElsewhere = { ...kCoastNotes['object/n-storm'], body: 'Cut the foredune in two places' };
  await testSwitch(server, 'commit', { entities: { 'object/n-storm': editedElsewhere } });
  assert.equal((await client.tool('apply_proposal', { proposal_id: overtaken.proposal_id })).refused, 'mcp_proposal_stale');
  assert.deepEqual(objectOf((await syncLibrary(server)).entities, 'n-storm'), editedElsewhere, 'the other device\'s edit stays');
  await click(driver, button('Back to MCP access'));
  await reviewProposal(driver, 'Storm date');
  await waitForText(driver, 'The workspace or permission changed. This proposal needs a new review.');
});

test('a client reaches only its own project, and a revoked or expired token is refused', async () => {
  const { driver } = browser;
  const dunes = assistantClient(await createGrant(driver, 'Dune reader', 'Dune survey', false));
  assert.deepEqual((await dunes.tool('read_project')).materials.map((material) => material.title), ['Dune orchid']);
  const refusals = [
    { name: 'proposals not allowed', args: { actions: [{ type: 'add_note', board: 'b-dunes', title: 'x', body: '' }] }, code: 'proposals_not_allowed' },
  ];
  const coastal = assistantClient(await createGrant(driver, 'Coast writer', 'Coastline study', true));
  const outside = [
    { name: 'a board of another project', args: { actions: [{ type: 'add_note', board: 'b-dunes', title: 'x', body: '' }] }, code: 'board_outside_project' },
    { name: 'a note of another project', args: { actions: [{ type: 'edit_note', object_id: 'n-orchid', title: 'x', body: '' }] }, code: 'note_outside_project' },
    { name: 'a relationship leaving the project', args: { actions: [{ type: 'add_relationship', from: 'n-marram', to: 'n-orchid', relationship_type: 'supports' }] }, code: 'material_outside_project' },
    { name: 'an unknown action', args: { actions: [{ type: 'delete_board', board: 'b-coast' }] }, code: 'unknown_action' },
  ];
  for (const { name, args, code } of refusals) assert.equal((await dunes.tool('propose_changes', args)).refused, code, name);
  for (const { name, args, code } of outside) assert.equal((await coastal.tool('propose_changes', args)).refused, code, name);

  const missing = await assistantClient('not-a-token').request('tools/list');
  assert.deepEqual(missing, { status: 401, authenticate: 'Bearer error="invalid_token"' });

  await openPanel(driver);
  await click(driver, button('Revoke access for Dune reader'));
  await waitForText(driver, 'Dune reader');
  assert.equal((await dunes.request('tools/list')).status, 401, 'a revoked token is refused');

  assert.ok((await coastal.request('tools/list')).result, 'the other grant still works');
  await testSwitch(server, 'clock', { advance_seconds: 3600 });
  assert.equal((await coastal.request('tools/list')).status, 401, 'an hour later the token is refused');
  await openPanel(driver);
  const { grants } = (await call(driver, 'mcp')).json;
  assert.ok(grants.every((grant) => !grant.active), 'every grant is inactive after the hour');
});
