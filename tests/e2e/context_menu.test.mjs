// The web view's own context menu stays out of the program: a right click on
// a dialog's backdrop shows no menu (its Reload would reload the whole
// application page), while one in a text field still shows the text editing
// menu. Menus are the program's pop-up windows on the test display.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mainWindowIds, withProgram, xdotool } from './harness.mjs';
import { element, kScreenTimeoutMs } from './page_support.mjs';

const kAttempts = 3;

// Where xdotool places a window: "Position: X,Y (screen: 0)".
async function onScreen(id) {
  const position = (await xdotool('getwindowgeometry', id)).find((line) => line.includes('Position:'));
  const [x, y] = position.split(':')[1].trim().split(' ')[0].split(',').map(Number);
  return x >= 0 && y >= 0;
}

// The shown windows of the program other than its main window. GTK keeps a
// helper window of its own off the screen beside a menu.
async function popUps(pid, mainWindow) {
  let shown;
  try {
    shown = await xdotool('search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '');
  } catch {
    return [];  // xdotool fails when nothing matches
  }
  const others = shown.filter((id) => id !== mainWindow);
  const placed = await Promise.all(others.map((id) => onScreen(id).catch(() => false)));
  return others.filter((_, index) => placed[index]);
}

async function rightClickAt(window, box) {
  await xdotool('mousemove', '--window', window, String(Math.round(box.x)), String(Math.round(box.y)), 'click', '3');
}

// Where the backdrop and the field are, in window points. The page lies below
// the window's menu bar: its offset turns page points into window points.
// Read again before each try: under load the window can still change its size
// after the dialog opens, which moves the dialog.
async function targets(app, window, field) {
  const menuBar = (await xdotool('getwindowgeometry', window)).find((line) => line.includes('Geometry:'));
  const windowHeight = Number(menuBar.split('x').at(-1));
  const { backdrop, input, pageHeight } = await app.driver.executeScript((target) => {
    const dialog = document.querySelector('dialog[open]').getBoundingClientRect();
    const box = target.getBoundingClientRect();
    return {
      backdrop: { x: Math.max(8, dialog.left / 2), y: dialog.top + dialog.height / 2 },
      input: { x: box.left + box.width / 2, y: box.top + box.height / 2 },
      pageHeight: window.innerHeight,
    };
  }, field);
  const offset = windowHeight - pageHeight;
  return { backdrop: { x: backdrop.x, y: backdrop.y + offset }, input: { x: input.x, y: input.y + offset } };
}

// The page notes the target of every right click it receives, so the test
// knows when a click has arrived and whether it reached the field.
function noteRightClicks(app, field) {
  return app.driver.executeScript((target) => {
    window.rightClicksOnField = [];
    document.addEventListener('contextmenu', (event) => window.rightClicksOnField.push(event.target === target), true);
  }, field);
}

async function rightClickArrives(app, window, point) {
  const before = await app.driver.executeScript(() => window.rightClicksOnField.length);
  await rightClickAt(window, point);
  await app.driver.wait(() => app.driver.executeScript((count) => window.rightClicksOnField.length > count, before),
    kScreenTimeoutMs, 'the page received no right click');
  return app.driver.executeScript(() => window.rightClicksOnField.at(-1));
}

describe('right clicks in the workspace window', () => {
  const program = withProgram();

  test('a dialog backdrop shows no menu; a text field shows its editing menu', async () => {
    const { app } = program;
    // A new workspace opens on its boards overview.
    await (await element(app, 'button.boards-overview-new')).click();
    const field = await element(app, 'dialog[open] input[aria-label="New board name"]');
    const [window] = await mainWindowIds(app.pid());
    assert.ok(window, 'the workspace window is not shown');
    assert.deepEqual(await popUps(app.pid(), window), []);
    await noteRightClicks(app, field);

    let reachedField = false;
    for (let attempt = 0; attempt < kAttempts && !reachedField; attempt += 1) {
      const { backdrop, input } = await targets(app, window, field);
      assert.equal(await rightClickArrives(app, window, backdrop), false, 'the backdrop click reached the field');
      // A menu from the backdrop would take the next click and close; the
      // field's menu then never shows.
      reachedField = await rightClickArrives(app, window, input);
    }
    assert.ok(reachedField, 'no right click reached the text field');
    let shown = [];
    await app.driver.wait(async () => (shown = await popUps(app.pid(), window)).length > 0, kScreenTimeoutMs,
      'a right click in the text field showed no editing menu');
    assert.equal(shown.length, 1, 'the backdrop showed a menu of its own');
    await xdotool('key', 'Escape');
  });
});
