// The workspace window's surface as a person meets it, at 1440 × 900 under
// the window manager and with the display server's own pointer: a
// connection drawn from a card's port onto another card is on screen at
// once; the board context menu and the selection inspector stay whole near
// the window's edges; the list view and the placement hint; a group's mark;
// a PDF card's text and the reader's Find. Every check waits on the page or
// the store, never on time.

import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mainWindowIds, mustSucceed, quietWorkspace, withProgram, xdotool } from './harness.mjs';
import { boardWith, element, kScreenTimeoutMs, pngPixels, textPdf, waitForScript, waitForStored } from './page_support.mjs';

const kWindowSize = { width: 1440, height: 900 };
const kDragSteps = 8;

function note(id, title) {
  return { id, kind: 'note', title, body: '', role: 'Personal note', presentation: 'title' };
}

/** Two cards side by side with room between them, and a pair of grouped cards below. */
const kBoard = {
  version: 1,
  boardTitle: 'Estuary',
  objects: {
    north: note('north', 'North pier'),
    south: note('south', 'South pier'),
    buoy: note('buoy', 'Buoy'),
    beacon: note('beacon', 'Beacon'),
    east: note('east', 'East jetty'),
  },
  placements: [
    { id: 'p-north', objectId: 'north', x: 0, y: 0, w: 240, h: 160, rotation: 0 },
    { id: 'p-south', objectId: 'south', x: 560, y: 40, w: 240, h: 160, rotation: 0 },
    { id: 'p-buoy', objectId: 'buoy', x: 0, y: 320, w: 200, h: 120, rotation: 0, groupId: 'harbour' },
    { id: 'p-beacon', objectId: 'beacon', x: 260, y: 340, w: 200, h: 120, rotation: 0, groupId: 'harbour' },
    // Against the right edge of a 1440 px window at the opening camera.
    { id: 'p-east', objectId: 'east', x: 1560, y: 0, w: 240, h: 160, rotation: 0 },
  ],
  edges: [],
};

/** Sizes the workspace window as a person would and waits for the page to take the size. */
async function sizeWindow(app) {
  const [windowId] = await mainWindowIds(app.pid());
  assert.ok(windowId, 'no workspace window');
  await xdotool('windowsize', '--sync', windowId, String(kWindowSize.width), String(kWindowSize.height));
  await waitForScript(
    app,
    (size) => Math.abs(window.innerWidth - size.width) < 40 && Math.abs(window.innerHeight - size.height) < 80,
    'the page did not take the window size',
    kWindowSize,
  );
  return windowId;
}

async function openBoard(app, board = kBoard) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document: board });
  await app.driver.get(kMainPageUrl);
  await element(app, `[data-placement="${board.placements[0].id}"]`);
}

async function boxOf(app, css) {
  return app.driver.executeScript((selector) => {
    const box = document.querySelector(selector)?.getBoundingClientRect();
    return box === undefined ? null : { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: box.width, height: box.height };
  }, css);
}

function centreOf(box) {
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

/**
 * The display server's pointer in page coordinates: where the page sees a
 * pointer placed through the window gives the web view's offset in it.
 */
async function displayPointer(app, windowId) {
  await app.driver.executeScript(() => {
    window.__surfacePointer = null;
    window.addEventListener('pointermove', (event) => {
      window.__surfacePointer = { x: event.clientX, y: event.clientY };
    }, true);
  });
  const probe = { x: 700, y: 450 };
  await xdotool('mousemove', '--window', windowId, String(probe.x), String(probe.y));
  let arrived = null;
  await app.driver.wait(async () => {
    arrived = await app.driver.executeScript(() => window.__surfacePointer);
    return arrived !== null;
  }, kScreenTimeoutMs, 'the page never saw the pointer');
  const offset = { x: probe.x - arrived.x, y: probe.y - arrived.y };
  const moveTo = async (point) => {
    await xdotool('mousemove', '--window', windowId, String(point.x + offset.x), String(point.y + offset.y));
    await app.driver.wait(async () => {
      const seen = await app.driver.executeScript(() => window.__surfacePointer);
      return seen !== null && seen.x === point.x && seen.y === point.y;
    }, kScreenTimeoutMs, `the pointer did not arrive at ${JSON.stringify(point)}`);
  };
  return { moveTo };
}

/** Whether the screenshot differs from `base` anywhere within a few pixels of the point: lines are thin and smoothed. */
function inkedNear(shot, point, base) {
  for (let dy = -3; dy <= 3; dy += 1) {
    for (let dx = -3; dx <= 3; dx += 1) {
      if (colourDistance(shot.at(Math.round(point.x) + dx, Math.round(point.y) + dy), base) > 90) return true;
    }
  }
  return false;
}

async function screenshot(app) {
  return pngPixels(Buffer.from(await app.driver.takeScreenshot(), 'base64'));
}

/** Puts the text on the display's clipboard, as copying it in another program does. */
function copyToClipboard(text) {
  return new Promise((resolve, reject) => {
    const copier = spawn('xclip', ['-selection', 'clipboard'], { stdio: ['pipe', 'ignore', 'ignore'] });
    copier.on('error', reject);
    // xclip answers for the clipboard from a child of its own and ends once that child is ready.
    copier.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
    copier.stdin.end(text);
  });
}

function overlaps(a, b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

function colourDistance(a, b) {
  return Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
}

describe('the workspace window at 1440 × 900', () => {
  const program = withProgram();
  let windowId;

  before(async () => {
    windowId = await sizeWindow(program.app);
  });

  test('a connection dragged from a card\'s port onto another card is drawn at once', async () => {
    const { app } = program;
    await openBoard(app);
    const pointer = await displayPointer(app, windowId);
    // The ports show while the pointer is over the card.
    await pointer.moveTo(centreOf(await boxOf(app, '[data-placement="p-north"]')));
    const port = '.react-flow__node[data-id="p-north"] .react-flow__handle[data-handleid="right"]';
    await element(app, port);
    const from = centreOf(await boxOf(app, port));
    const to = centreOf(await boxOf(app, '[data-placement="p-south"]'));
    await pointer.moveTo(from);
    await xdotool('mousedown', '1');
    for (let step = 1; step <= kDragSteps; step += 1) {
      await pointer.moveTo({
        x: from.x + Math.round(((to.x - from.x) * step) / kDragSteps),
        y: from.y + Math.round(((to.y - from.y) * step) / kDragSteps),
      });
    }
    await xdotool('mouseup', '1');

    const stored = await waitForStored(app, (document) => document.edges.length === 1, 'the connection was not stored');
    const edgeId = stored.edges[0].id;
    // The line as drawn: a path with a length, and its middle in the window.
    let line;
    await app.driver.wait(async () => {
      line = await app.driver.executeScript((id) => {
        const group = document.querySelector(`[data-motion-edge="${id}"]`);
        const path = group?.querySelector('path.connection-line') ?? group?.querySelector('path');
        if (!path) return null;
        const length = path.getTotalLength();
        const middle = path.getPointAtLength(length / 2);
        // The line's board point through the canvas's camera; the web view's own screen matrix leaves out CSS transforms.
        const viewport = path.closest('.react-flow__viewport');
        const camera = new DOMMatrix(getComputedStyle(viewport).transform);
        const origin = viewport.parentElement.getBoundingClientRect();
        const style = getComputedStyle(path);
        return {
          length,
          visible: style.visibility !== 'hidden' && style.display !== 'none' && Number(style.opacity) > 0,
          middle: { x: origin.left + camera.e + camera.a * middle.x, y: origin.top + camera.f + camera.d * middle.y },
        };
      }, edgeId);
      return line !== null && line.length > 0 && line.visible;
    }, kScreenTimeoutMs, () => `the connection has no visible drawn line: ${JSON.stringify(line)}`);
    // The board beside the line, away from cards and the label. The line
    // draws itself in, so on a busy machine its middle may be inked a few
    // frames later; a line that is never painted stays blank.
    try {
      await app.driver.wait(async () => {
        const shot = await screenshot(app);
        const board = shot.at(Math.round(line.middle.x), Math.round(line.middle.y) + 60);
        return inkedNear(shot, line.middle, board);
      }, kScreenTimeoutMs);
    } catch {
      // What the unpainted path holds, for the one who reads the failure.
      const held = await app.driver.executeScript((id) => {
        const group = document.querySelector(`[data-motion-edge="${id}"]`);
        const path = group?.querySelector('path.connection-line') ?? group?.querySelector('path');
        const style = getComputedStyle(path);
        return {
          inline: path.getAttribute('style'),
          stroke: style.stroke,
          strokeWidth: style.strokeWidth,
          dasharray: style.strokeDasharray,
          dashoffset: style.strokeDashoffset,
          animations: path.getAnimations().map((animation) => `${animation.playState} ${animation.currentTime}`),
        };
      }, edgeId);
      assert.fail(`no line on screen at ${JSON.stringify(line)}; the path holds ${JSON.stringify(held)}`);
    }
  });

  test('the context menu opened near the bottom right corner shows whole, in from the edges', async () => {
    const { app } = program;
    await openBoard(app);
    const pointer = await displayPointer(app, windowId);
    const size = await app.driver.executeScript(() => ({ width: window.innerWidth, height: window.innerHeight }));
    await pointer.moveTo({ x: size.width - 40, y: size.height - 120 });
    await xdotool('click', '3');
    const menu = await element(app, '[role="menu"][aria-label="Board context menu"]');
    const shown = await app.driver.executeScript((target) => {
      const box = target.getBoundingClientRect();
      return { left: box.left, top: box.top, right: box.right, bottom: box.bottom, scrolls: target.scrollHeight > target.clientHeight + 1 };
    }, menu);
    assert.ok(shown.left <= size.width - 225 && shown.top <= size.height - 330, JSON.stringify({ shown, size }));
    assert.ok(shown.right <= size.width && shown.bottom <= size.height, `the menu runs off the window: ${JSON.stringify({ shown, size })}`);
    assert.equal(shown.scrolls, false, 'the menu scrolls');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  test('the selection inspector of a card at the window\'s right edge stays whole, on one line', async () => {
    const { app } = program;
    await openBoard(app);
    const size = await app.driver.executeScript(() => ({ width: window.innerWidth, height: window.innerHeight }));
    const card = await boxOf(app, '[data-placement="p-east"]');
    assert.ok(card.right > size.width - 120 && card.left < size.width - 40, `the card is not at the right edge: ${JSON.stringify(card)}`);
    const pointer = await displayPointer(app, windowId);
    await pointer.moveTo({ x: Math.round(card.left + 30), y: Math.round(card.top + 12) });
    await xdotool('click', '1');
    const inspector = await element(app, 'section[aria-label="Selection inspector"]');
    const shown = await app.driver.executeScript((target) => {
      const box = target.getBoundingClientRect();
      const tops = new Set([...target.querySelectorAll('button')].map((button) => Math.round(button.getBoundingClientRect().top)));
      return { left: box.left, right: box.right, top: box.top, bottom: box.bottom, lines: tops.size };
    }, inspector);
    assert.ok(shown.left >= 0 && shown.right <= size.width, `the inspector runs off the window: ${JSON.stringify({ shown, size })}`);
    assert.equal(shown.lines, 1, `the inspector's buttons wrap: ${JSON.stringify(shown)}`);
  });

  test('the list view and the placement hint', async () => {
    const { app } = program;
    await openBoard(app);
    const click = async (xpath) => (await app.driver.wait(until.elementLocated(By.xpath(xpath)), kScreenTimeoutMs)).click();
    await click('//button[contains(@class,"mobile-view")][normalize-space()="View list"]');
    await element(app, '.mobile-reading-list button[aria-label="Open North pier"]');
    assert.equal((await app.driver.findElements(By.css('.creation-dock'))).length, 0, 'the dock shows in the list view');
    await click('//button[contains(@class,"mobile-view")][normalize-space()="View canvas"]');
    await element(app, '[data-placement="p-north"]');

    await click('//nav[@aria-label="Board tools"]//button[@aria-label="Add note"]');
    const hint = await element(app, '.placement-hint');
    assert.equal(await hint.getText(), 'Click the board to place a note');
    await waitForScript(app, () => document.querySelector('.stage')?.classList.contains('placing'), 'the stage is not marked as placing');
    await (await element(app, '.placement-hint button[aria-label="Cancel placement"]')).click();
    await waitForScript(app, () => document.querySelector('.placement-hint') === null, 'the hint stayed');
  });

  test('links pasted one after another land beside each other, not on the cards there', async () => {
    const { app } = program;
    await openBoard(app);
    const pointer = await displayPointer(app, windowId);
    // A press on blank board puts the keyboard on the canvas, as it does for a person.
    await pointer.moveTo({ x: 900, y: 700 });
    await xdotool('click', '1');
    const links = ['http://127.0.0.1:9/tide-tables', 'http://127.0.0.1:9/harbour-chart'];
    for (const [index, link] of links.entries()) {
      await copyToClipboard(link);
      await xdotool('key', '--clearmodifiers', 'ctrl+v');
      await waitForStored(app, (document) => document.placements.length === kBoard.placements.length + index + 1, `the paste of ${link} was not stored`);
    }
    const { placements } = await waitForStored(app, () => true, 'no stored board');
    for (const [index, placement] of placements.entries()) {
      for (const other of placements.slice(index + 1)) {
        assert.ok(!overlaps(placement, other), `${placement.id} covers ${other.id}: ${JSON.stringify([placement, other])}`);
      }
    }
  });

  test('a group is outlined around its cards', async () => {
    const { app } = program;
    await openBoard(app);
    const outline = await boxOf(app, '.group-outline[data-group="harbour"]');
    assert.ok(outline, 'no group outline');
    for (const id of ['p-buoy', 'p-beacon']) {
      const card = await boxOf(app, `[data-placement="${id}"]`);
      assert.ok(outline.left < card.left && outline.top < card.top && outline.right > card.right && outline.bottom > card.bottom,
        `${id} lies outside its group's outline`);
    }
  });

  test('a PDF card names the file and its pages apart; Find takes the cursor and Escape closes the reader', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', textPdf(['Survey of the river', 'Appendix']));
    const material = { id: 'report', kind: 'pdf', title: 'Report', mediaHash: stored.hash, mediaType: 'application/pdf', filename: 'report.pdf', activeRevisionId: 'rev-report' };
    const revision = { id: 'rev-report', sourceId: 'report', kind: 'pdf', title: 'Report', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: stored.hash, mediaType: 'application/pdf' };
    const board = boardWith(material, revision);
    await openBoard(app, board);
    await (await element(app, 'button.pdf-card-source[aria-label="Open PDF report.pdf"]')).click();
    await element(app, '.pdf-reader-dialog .pdf-paper[data-page="0"][data-ready="true"]');
    await (await app.driver.wait(until.elementLocated(By.xpath('//*[@role="toolbar"][@aria-label="PDF pages"]//button[normalize-space()="Find"]')), kScreenTimeoutMs)).click();
    await waitForScript(app, () => document.activeElement?.getAttribute('aria-label') === 'Find in PDF', 'Find did not put the cursor in its field');
    await app.driver.actions().sendKeys('heron').perform();
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForScript(app, () => document.querySelector('.pdf-reader-dialog') === null, 'Escape left the reader open');

    // The reader stored the page count the card shows, apart from the name.
    const pdfCard = await element(app, 'button.pdf-card-source');
    await app.driver.wait(async () => (await pdfCard.getText()).includes('2 pages'), kScreenTimeoutMs, 'the card shows no page count');
    const parts = await app.driver.executeScript((target) => {
      const name = target.querySelector('.pdf-name').getBoundingClientRect();
      const pages = target.querySelector('.pdf-pages').getBoundingClientRect();
      return { nameRight: name.right, pagesLeft: pages.left };
    }, pdfCard);
    assert.ok(parts.pagesLeft - parts.nameRight >= 4, `the name and the page count run together: ${JSON.stringify(parts)}`);
  });
});
