// The built front end from the test server: the edition's routes open the
// page in its web-edition mode, its assets load, and nothing outside the
// build folder is served.

import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, test } from 'node:test';
import { startBrowser, startWebServer } from './harness.mjs';

let server;
let browser;

before(async () => {
  assert.ok(process.env.MIVORA_WEB_DIST, 'MIVORA_WEB_DIST names the built front end');
  server = await startWebServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

test('every route of the edition opens the page as the web edition', async () => {
  const { driver } = browser;
  for (const route of ['/studio', '/boards', '/boards/b-coast', '/inbox', '/library']) {
    await driver.get(`${server.origin}${route}`);
    await driver.wait(async () => driver.executeScript('return document.documentElement.classList.contains("studio-document")'), 60000, route);
    assert.equal(await driver.getTitle(), 'Dovanel', route);
    assert.equal(await driver.executeScript('return location.pathname'), route);
  }
});

test('files are served from the build folder only', async () => {
  const status = async (path) => (await fetch(`${server.origin}${path}`)).status;
  assert.equal(await status('/capture.html'), 200);
  for (const path of ['/missing.js', '/%2e%2e/%2e%2e/package.json', '/assets/%2e%2e/%2e%2e/%2e%2e/CMakeLists.txt']) {
    assert.equal(await status(path), 404, path);
  }
  // fetch keeps its own Host header, so this request is made by hand.
  const elsewhere = await new Promise((resolveStatus, rejectStatus) => {
    const sent = request(`${server.origin}/v1/web/config`, { headers: { host: 'attacker.example' } }, (answer) => {
      answer.resume();
      resolveStatus(answer.statusCode);
    });
    sent.once('error', rejectStatus);
    sent.end();
  });
  assert.equal(elsewhere, 421, 'a page of another site reaching the port by a rebound name');
});
