// Assistant access through the edition's screens: a one-hour grant whose
// token shows once, proposals approved or found stale, and the consent page
// that a client's request opens, which returns the browser to the client
// with its answer.

import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, afterEach, before, test } from 'node:test';
import { call, openServerPage, startBrowser, startWebServer, testSwitch } from './harness.mjs';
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
