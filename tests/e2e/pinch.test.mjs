// A touchpad pinch over the board, in both engines. The display server here
// has no touchpad, so the test starts the pinch one step below the device:
// the program plays touchpad pinch events into GTK's own event delivery on
// the workspace view, and from there everything runs as for a person's
// fingers: the shell's gesture handling, the hand-over to the page, the
// page's wheel path and the board camera. Every check waits on the page.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';

const kScreenTimeoutMs = 60000;
// How close the drawn card must come to the zoom the fingers asked for.
const kZoomTolerance = 0.01;
const kDriftTolerancePx = 1.5;

const kEngines = [
  { name: 'React Flow', query: '' },
  { name: 'DOM', query: '?engine=dom' },
];

const kBoard = {
  version: 1,
  boardTitle: 'Estuary',
  objects: {
    reed: { id: 'reed', kind: 'note', title: 'Reed beds', body: 'Tide line', role: 'Personal note', presentation: 'title' },
    silt: { id: 'silt', kind: 'note', title: 'Silt', body: 'Core samples', role: 'Personal note', presentation: 'title' },
  },
  placements: [
    { id: 'p-reed', objectId: 'reed', x: 0, y: 0, w: 240, h: 160, rotation: 0 },
    { id: 'p-silt', objectId: 'silt', x: 420, y: 60, w: 240, h: 160, rotation: 0 },
  ],
  edges: [],
};

async function openBoard(app, query) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document: kBoard });
  await app.driver.get(`${kMainPageUrl}${query}`);
  await app.driver.wait(
    () => app.driver.executeScript(
      (title) => document.querySelector('input[aria-label="Board name"]')?.value === title,
      kBoard.boardTitle,
    ),
    kScreenTimeoutMs,
    'the seeded board was not shown',
  );
  await app.driver.wait(until.elementLocated(By.css('[data-placement="p-silt"]')), kScreenTimeoutMs);
}

/** The card's box once two frames pass without it changing, so an eased zoom has landed. */
async function settledCard(app, description, predicate) {
  let box;
  await app.driver.wait(async () => {
    const [before, after] = await app.driver.executeAsyncScript(function settledBox() {
      const done = arguments[arguments.length - 1];
      const read = () => {
        const rect = document.querySelector('[data-placement="p-silt"]').getBoundingClientRect();
        return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
      };
      const first = read();
      requestAnimationFrame(() => requestAnimationFrame(() => done([first, read()])));
    });
    box = after;
    return JSON.stringify(before) === JSON.stringify(after) && predicate(after);
  }, kScreenTimeoutMs, description);
  return box;
}

function pointAt(box, fraction) {
  return { x: box.left + fraction.x * box.width, y: box.top + fraction.y * box.height };
}

async function pinch(app, centre, scales) {
  await mustSucceed(app, 'automation_touchpad_pinch', { x: centre.x, y: centre.y, scales });
}

for (const engine of kEngines) {
  describe(`a touchpad pinch with the ${engine.name} engine`, () => {
    const program = withProgram();

    test('zooms the board by the fingers\' scale about their centre, and the page itself stays unzoomed', async () => {
      const { app } = program;
      await openBoard(app, engine.query);
      const start = await settledCard(app, 'the board did not settle', () => true);
      // Away from the card's centre, so a zoom about any other point would show.
      const fraction = { x: 0.25, y: 0.3 };
      const centre = pointAt(start, fraction);
      const near = (box, factor) => Math.abs(box.width / start.width - factor) < kZoomTolerance;

      // Spread: the last scale of the gesture is what counts, reached in steps.
      await pinch(app, centre, [1.1, 1.3, 1.6, 1.8]);
      const spread = await settledCard(app, 'the pinch did not zoom in to 1.8 times', (box) => near(box, 1.8));
      const underSpread = pointAt(spread, fraction);
      assert.ok(Math.abs(underSpread.x - centre.x) < kDriftTolerancePx && Math.abs(underSpread.y - centre.y) < kDriftTolerancePx,
        `the board point under the fingers moved from ${JSON.stringify(centre)} to ${JSON.stringify(underSpread)}`);

      // Squeeze: a second gesture starts its scales from 1 again.
      await pinch(app, centre, [0.8, 0.5]);
      const squeezed = await settledCard(app, 'the pinch did not zoom out to 0.9 times', (box) => near(box, 0.9));
      const underSqueeze = pointAt(squeezed, fraction);
      assert.ok(Math.abs(underSqueeze.x - centre.x) < kDriftTolerancePx && Math.abs(underSqueeze.y - centre.y) < kDriftTolerancePx,
        `the board point under the fingers moved from ${JSON.stringify(centre)} to ${JSON.stringify(underSqueeze)}`);

      const pageScale = await app.driver.executeScript(() => window.visualViewport?.scale ?? 1);
      assert.equal(pageScale, 1, 'the web view zoomed the page itself');
    });
  });
}
