// A link pasted on a board fetches its preview from the web when the user
// allows it: the program's fetcher reads the page and its image from a server
// this test runs, and the card shows what came back. The program reaches that
// server only because the automated run names its host; the product's own
// fetcher never connects to this machine.

import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { By, Key, until } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';

const kScreenTimeoutMs = 60000;
const kSaveTimeoutMs = 60000;
const kHost = 'news.test';

// A 1 × 1 PNG, a picture the media library accepts as a preview image.
const kTinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

function page(title) {
  return `<!doctype html><html><head><title>fallback</title>
<meta property="og:title" content="${title}">
<meta property="og:site_name" content="Estuary News">
<meta property="og:description" content="Salinity at the bar, measured weekly.">
<meta property="og:image" content="/lead.png">
</head><body><p>Body text.</p></body></html>`;
}

const requests = [];
const server = createServer((request, response) => {
  requests.push({ path: request.url, accept: request.headers.accept, host: request.headers.host });
  if (request.url === '/lead.png') {
    response.writeHead(200, { 'Content-Type': 'image/png' });
    response.end(kTinyPng);
    return;
  }
  const title = { '/quiet': 'Never fetched', '/story': 'The estuary report' }[request.url];
  if (title === undefined) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(page(title));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const kPort = server.address().port;

async function element(app, css) {
  return app.driver.wait(until.elementLocated(By.css(css)), kScreenTimeoutMs, `no ${css} on the page`);
}

/** Sends a paste event to the page body, as the system clipboard would. */
async function pasteText(app, text) {
  await app.driver.executeScript((pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    document.activeElement?.blur();
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

/** Turns "Automatic link previews" on in Settings, from the keyboard as the dialog's rows are reached. */
async function turnPreviewsOn(app) {
  await (await element(app, 'button[aria-label="More board options"]')).click();
  const settings = await app.driver.wait(
    until.elementLocated(By.xpath('//button[@role="menuitem" and normalize-space()="Settings…"]')),
    kScreenTimeoutMs,
  );
  await settings.click();
  const toggle = await element(app, 'dialog[aria-label="Settings"] input[role="switch"][aria-label="Automatic link previews"]');
  assert.equal(await toggle.isSelected(), false, 'previews were on before the user turned them on');
  await app.driver.executeScript((input) => input.focus(), toggle);
  await app.driver.actions().sendKeys(Key.SPACE).perform();
  await app.driver.wait(
    () => app.driver.executeScript(() => localStorage.getItem('mivora-link-previews') === 'yes'),
    kScreenTimeoutMs,
    'the switch did not store "yes"',
  );
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.driver.wait(
    () => app.driver.executeScript(() => document.querySelector('dialog[aria-label="Settings"]') === null),
    kScreenTimeoutMs,
    'Settings stayed open',
  );
}

async function waitForStoredMaterial(app, check, description) {
  let found;
  await app.driver.wait(
    async () => {
      const { document } = await mustSucceed(app, 'load_workspace');
      found = Object.values(document.objects ?? {}).find(check);
      return found !== undefined;
    },
    kSaveTimeoutMs,
    description,
  );
  return found;
}

describe('automatic link previews in the workspace window', () => {
  const program = withProgram({ env: { MIVORA_AUTOMATION_WEB_HOSTS: `${kHost}=${kPort}` } });

  test('a link pasted while previews are off stays as it was pasted', async () => {
    const { app } = program;
    await (await element(app, 'button.boards-overview-new')).click();
    await (await element(app, 'input[aria-label="New board name"]')).sendKeys('Estuary', Key.ENTER);
    await element(app, 'input[aria-label="Board name"]');
    // The board takes pastes once its canvas is on the page.
    await element(app, '[data-engine]');
    await pasteText(app, `http://${kHost}/quiet`);
    const quiet = await waitForStoredMaterial(
      app,
      (material) => material.url === `http://${kHost}/quiet`,
      'the pasted link was not stored',
    );
    assert.equal(quiet.role, 'Bookmark');
    assert.equal(quiet.title, kHost);
    assert.equal(quiet.linkPreview, undefined);
  });

  test('with previews on, a pasted link takes the page title, and its card the site, description and image', async () => {
    const { app } = program;
    await turnPreviewsOn(app);
    await pasteText(app, `http://${kHost}/story`);
    const story = await waitForStoredMaterial(
      app,
      (material) => material.url === `http://${kHost}/story` && material.linkPreview?.status === 'ready',
      'the link preview was not stored',
    );
    assert.equal(story.title, 'The estuary report');
    assert.deepEqual(story.linkPreview, {
      url: `http://${kHost}/story`,
      status: 'ready',
      site: 'Estuary News',
      description: 'Salinity at the bar, measured weekly.',
      imageUrl: `http://${kHost}/lead.png`,
    });
    assert.match(story.previewHash, /^[0-9a-f]{64}$/);

    const card = await element(app, `[data-object="${story.id}"] .link-preview`);
    await app.driver.wait(
      async () => (await card.findElements(By.css('img.link-image'))).length === 1,
      kScreenTimeoutMs,
      'the card did not show the preview image',
    );
    assert.match(await card.findElement(By.css('img.link-image')).getAttribute('src'), /^data:image\/png;base64,/);
    assert.equal(await card.findElement(By.css('.link-site')).getText(), 'Estuary News');

    // Only the link pasted with previews on reached the web, with the accept values of a page and an image.
    assert.deepEqual(
      requests.map(({ path, accept, host }) => [path, accept, host]),
      [
        ['/story', 'text/html', kHost],
        ['/lead.png', 'image/png,image/jpeg', kHost],
      ],
    );
  });

  after(() => server.close());
});
