// The board canvas under real pointer, wheel and key input, in both engines:
// moving a card and undoing the move, zooming about the pointer, and drawing
// a connection from port to port. Every check reads the page or the stored
// workspace and waits for it; none waits for time to pass.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, Origin, until } from 'selenium-webdriver';
import { kMainPageUrl, mainWindowIds, mustSucceed, quietWorkspace, withProgram, xdotool } from './harness.mjs';
import { kScreenTimeoutMs, waitForScript, storedDocument, waitForStored } from './page_support.mjs';

const kDragSteps = 6;

const kEngines = [
  { name: 'React Flow', query: '' },
  { name: 'DOM', query: '?engine=dom' },
];

const kBoard = {
  version: 1,
  boardTitle: 'Harbour survey',
  objects: {
    north: { id: 'north', kind: 'note', title: 'North pier', body: 'Tide marks', role: 'Personal note', presentation: 'title' },
    south: { id: 'south', kind: 'note', title: 'South pier', body: 'Rust', role: 'Personal note', presentation: 'title' },
  },
  placements: [
    { id: 'p-north', objectId: 'north', x: 0, y: 0, w: 240, h: 160, rotation: 0 },
    { id: 'p-south', objectId: 'south', x: 480, y: 40, w: 240, h: 160, rotation: 0 },
  ],
  edges: [],
};

function placementOf(document, id) {
  return document.placements.find((placement) => placement.id === id);
}

// The same board with an empty column below the cards; a column makes the document version 2.
const kBoardWithColumn = {
  ...kBoard,
  version: 2,
  sections: [{ id: 'claims', title: 'Claims', x: 0, y: 420, w: 280, h: 132, layout: 'vertical', children: [] }],
};

/** Stores the fixture board over what the page saved, and opens the page on it with the engine's query. */
async function openBoard(app, query, board = kBoard) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document: board });
  await app.driver.get(`${kMainPageUrl}${query}`);
  await waitForScript(
    app,
    (title) => document.querySelector('input[aria-label="Board name"]')?.value === title,
    'the seeded board was not shown',
    kBoard.boardTitle,
  );
  await app.driver.wait(until.elementLocated(By.css('[data-placement="p-south"]')), kScreenTimeoutMs);
}

/** The element's box in the page's viewport, or null when it is not there. */
async function boxOf(app, css) {
  return app.driver.executeScript(
    (selector) => {
      const box = document.querySelector(selector)?.getBoundingClientRect();
      return box === undefined ? null : { left: box.left, top: box.top, width: box.width, height: box.height };
    },
    css,
  );
}

function cardBox(app, id) {
  return boxOf(app, `[data-placement="${id}"]`);
}

function centreOf(box) {
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
}

function at(point) {
  return { origin: Origin.VIEWPORT, x: point.x, y: point.y };
}

/** A press on the card's move handle, a drag by (dx, dy) in a few steps, and a release. */
async function dragCard(app, id, dx, dy) {
  const handle = await boxOf(app, `[data-placement="${id}"] .move-handle`);
  assert.ok(handle.width > 0 && handle.height > 0, `the move handle of ${id} takes no room`);
  const start = centreOf(handle);
  const actions = app.driver.actions({ async: true }).move(at(start)).press();
  for (let step = 1; step <= kDragSteps; step += 1) {
    actions.move(at({ x: start.x + Math.round((dx * step) / kDragSteps), y: start.y + Math.round((dy * step) / kDragSteps) }));
  }
  await actions.release().perform();
}

// WebDriver's wheel input carries no modifier keys, so Ctrl and the wheel
// come from the display server, as from a person's mouse: the pointer is
// placed through the window, and the page's own report of where it arrived
// gives the offset of the web view inside the window.
async function pageToWindowOffset(app, windowId) {
  await app.driver.executeScript(() => {
    window.__canvasTestPointer = null;
    window.addEventListener('pointermove', (event) => {
      window.__canvasTestPointer = { x: event.clientX, y: event.clientY };
    }, true);
  });
  const probe = { x: 400, y: 300 };
  await xdotool('mousemove', '--window', windowId, String(probe.x), String(probe.y));
  let arrived = null;
  await app.driver.wait(async () => {
    arrived = await app.driver.executeScript(() => window.__canvasTestPointer);
    return arrived !== null;
  }, kScreenTimeoutMs, 'the page never saw the pointer');
  return { x: probe.x - arrived.x, y: probe.y - arrived.y };
}

async function ctrlWheelUpAt(app, point) {
  const [windowId] = await mainWindowIds(app.pid());
  assert.ok(windowId, 'no workspace window');
  const offset = await pageToWindowOffset(app, windowId);
  await xdotool('mousemove', '--window', windowId, String(point.x + offset.x), String(point.y + offset.y));
  await app.driver.wait(async () => {
    const seen = await app.driver.executeScript(() => window.__canvasTestPointer);
    return seen.x === point.x && seen.y === point.y;
  }, kScreenTimeoutMs, 'the pointer did not arrive over the card');
  await xdotool('keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl');
}

async function pressUndo(app) {
  // The canvas holds the focus after the drag; the window's keys reach it there.
  await app.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
}

for (const engine of kEngines) {
  describe(`the board canvas with the ${engine.name} engine`, () => {
    const program = withProgram();

    test('a dragged card is stored at its new place, and Undo puts it back', async () => {
      const { app } = program;
      await openBoard(app, engine.query);
      const before = placementOf(await storedDocument(app), 'p-north');

      await dragCard(app, 'p-north', 120, 90);
      const moved = placementOf(
        await waitForStored(app, (document) => placementOf(document, 'p-north').x !== before.x, 'the move was not stored'),
        'p-north',
      );
      assert.ok(moved.x > before.x && moved.y > before.y, `moved to ${moved.x},${moved.y}`);
      assert.deepEqual(placementOf(await storedDocument(app), 'p-south'), kBoard.placements[1]);

      await pressUndo(app);
      const undone = placementOf(
        await waitForStored(app, (document) => placementOf(document, 'p-north').x === before.x, 'the undo was not stored'),
        'p-north',
      );
      assert.deepEqual({ x: undone.x, y: undone.y }, { x: before.x, y: before.y });
    });

    test('Ctrl and the wheel zoom about the pointer: the board point under it stays there', async () => {
      const { app } = program;
      await openBoard(app, engine.query);
      const start = await cardBox(app, 'p-south');
      // A point of the card away from its centre, so that zooming about the centre would show.
      const pointer = { x: Math.round(start.left + start.width / 4), y: Math.round(start.top + start.height / 4) };
      const fraction = { x: (pointer.x - start.left) / start.width, y: (pointer.y - start.top) / start.height };

      await ctrlWheelUpAt(app, pointer);
      await waitForScript(
        app,
        (width) => (document.querySelector('[data-placement="p-south"]')?.getBoundingClientRect().width ?? width) > width + 1,
        'the wheel did not zoom in',
        start.width,
      );
      // The zoom may ease over a few frames; it is read once two frames pass without the card changing.
      let zoomed;
      await app.driver.wait(async () => {
        const [before, after] = await app.driver.executeAsyncScript(function settledBox() {
          const done = arguments[arguments.length - 1];
          const read = () => {
            const box = document.querySelector('[data-placement="p-south"]').getBoundingClientRect();
            return { left: box.left, top: box.top, width: box.width, height: box.height };
          };
          const first = read();
          requestAnimationFrame(() => requestAnimationFrame(() => done([first, read()])));
        });
        zoomed = after;
        return JSON.stringify(before) === JSON.stringify(after);
      }, kScreenTimeoutMs, 'the zoom did not settle');

      const under = { x: zoomed.left + fraction.x * zoomed.width, y: zoomed.top + fraction.y * zoomed.height };
      assert.ok(Math.abs(under.x - pointer.x) < 2 && Math.abs(under.y - pointer.y) < 2,
        `the board point under the pointer moved from ${JSON.stringify(pointer)} to ${JSON.stringify(under)}`);
    });

    test('a column connected from its options to the card pressed next is stored with that connection', async () => {
      const { app } = program;
      await openBoard(app, engine.query, kBoardWithColumn);
      const click = async (css) => (await app.driver.wait(until.elementLocated(By.css(css)), kScreenTimeoutMs)).click();
      await click('[data-section="claims"] button[aria-label="Move column Claims"]');
      await click('[data-section="claims"] button[aria-label="Column options"]');
      await (await app.driver.wait(
        until.elementLocated(By.xpath('//*[@data-section="claims"]//button[normalize-space()="Connect column"]')),
        kScreenTimeoutMs,
      )).click();
      // The press lands on the card's left half, so the connection enters from the left.
      const card = await cardBox(app, 'p-south');
      const point = { x: Math.round(card.left + card.width / 5), y: Math.round(card.top + card.height / 2) };
      await app.driver.actions({ async: true }).move(at(point)).press().release().perform();

      const stored = await waitForStored(app, (document) => document.edges.length === 1, 'the connection was not stored');
      assert.deepEqual(
        { from: stored.edges[0].from, to: stored.edges[0].to, fromSide: stored.edges[0].fromSide, toSide: stored.edges[0].toSide },
        { from: 'claims', to: 'p-south', fromSide: 'right', toSide: 'left' },
      );
    });
  });
}

// Only the React Flow engine draws ports; the DOM engine starts connections
// from the selection tools instead.
describe('a connection drawn from port to port with the React Flow engine', () => {
  const program = withProgram();

  test('exists in the stored workspace with the sides of both ports', async () => {
    const { app } = program;
    await openBoard(app, '');
    // Ports show while the pointer is over a card.
    await app.driver.actions({ async: true }).move(at(centreOf(await cardBox(app, 'p-north')))).perform();
    const fromPort = '.react-flow__node[data-id="p-north"] .react-flow__handle[data-handleid="bottom"]';
    await app.driver.wait(until.elementLocated(By.css(fromPort)), kScreenTimeoutMs);
    const from = centreOf(await boxOf(app, fromPort));
    const to = centreOf(await boxOf(app, '.react-flow__node[data-id="p-south"] .react-flow__handle[data-handleid="top"]'));
    const actions = app.driver.actions({ async: true }).move(at(from)).press();
    for (let step = 1; step <= kDragSteps; step += 1) {
      actions.move(at({ x: from.x + Math.round(((to.x - from.x) * step) / kDragSteps), y: from.y + Math.round(((to.y - from.y) * step) / kDragSteps) }));
    }
    await actions.release().perform();

    const stored = await waitForStored(app, (document) => document.edges.length === 1, 'the connection was not stored');
    const [edge] = stored.edges;
    assert.deepEqual(
      { from: edge.from, to: edge.to, fromSide: edge.fromSide ?? 'right', toSide: edge.toSide ?? 'left' },
      { from: 'p-north', to: 'p-south', fromSide: 'bottom', toSide: 'top' },
    );
    const drawn = await app.driver.wait(until.elementLocated(By.css(`[data-motion-edge="${edge.id}"]`)), kScreenTimeoutMs);
    assert.equal(await drawn.getAttribute('role'), 'button');
    assert.match(await drawn.getAttribute('aria-label'), /^Select connection/);
  });
});
