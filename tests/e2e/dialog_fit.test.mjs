// Every dialog and panel the workspace window opens, opened as a user does,
// at a common laptop size and at the smallest size the window allows: none
// scrolls sideways and every control lies inside the window. The microphone
// has a long name, as some USB devices do, so the voice panel shows it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mainWindowIds, mustSucceed, quietWorkspace, startProgram, xdotool } from './harness.mjs';
import { kScreenTimeoutMs, element, openOnlyCard, pcmWav } from './page_support.mjs';
import { missingSoundServer, startSoundServer } from './voice_sound.mjs';

const kLongMicrophone = 'USB_Conference_Microphone_Array_with_Echo_Cancellation_and_Beamforming_Analog_Stereo_Input';
const kSizes = [{ width: 1440, height: 900 }, { width: 1, height: 1 }];
const kMainMinWidth = 570;
const kMainMinHeight = 460;
// Long enough for a dialog to open on a loaded machine; a surface that does
// not open is itself a fault, reported with the others.
const kOpenTimeoutMs = 15000;

const skipReason = missingSoundServer();
if (skipReason) console.log(`# dialog fit tests skipped: ${skipReason}`);

const kBoard = { version: 1, boardTitle: 'Field notes', edges: [] };

function noteDocument() {
  const note = { id: 'note', kind: 'note', title: 'Tide tables', body: 'High water at 06:40 and 19:05.', role: 'Personal note' };
  return { ...kBoard, objects: { note }, placements: [{ id: 'p-note', objectId: 'note', x: 0, y: 0, w: 315, h: 180, rotation: 0 }] };
}

function voiceNoteDocument(hash) {
  const title = 'Voice note · 2026-03-04 09:41';
  const media = { mediaHash: hash, mediaType: 'audio/wav', filename: 'Voice note · 2026-03-04 09.41.wav' };
  const memo = { id: 'memo', kind: 'audio', role: 'Voice note', title, body: '', ...media, activeRevisionId: 'voice-memo' };
  const revision = { id: 'voice-memo', sourceId: 'memo', kind: 'audio', title, capturedAt: '2026-03-04T09:41:00.000Z', ...media };
  return {
    ...kBoard,
    objects: { memo },
    sourceRevisions: { 'voice-memo': revision },
    placements: [{ id: 'p-memo', objectId: 'memo', x: 0, y: 0, w: 315, h: 145, rotation: 0 }],
  };
}

// Runs in the page: what lies wrong in what the window shows now. Inside an
// open modal dialog only the dialog counts (the rest is inert); cards on the
// board may lie anywhere on the canvas and are left out.
function layoutFaultsScript() {
  const width = document.documentElement.clientWidth;
  const height = document.documentElement.clientHeight;
  const describe = (element) => {
    const label = element.getAttribute('aria-label') ?? element.textContent.trim().slice(0, 40);
    const classes = typeof element.className === 'string' ? element.className.trim().split(/\s+/).filter(Boolean) : [];
    return `${[element.tagName.toLowerCase(), ...classes.map((name) => `.${name}`)].join('')} "${label}"`;
  };
  const modal = [...document.querySelectorAll('dialog[open]')].at(-1) ?? null;
  const scope = modal ?? document.body;
  const onCanvas = (element) => element.closest('[data-placement], .react-flow__viewport, .board-canvas-world') !== null;
  const faults = [];
  if (document.documentElement.scrollWidth > width + 1) faults.push(`the page scrolls sideways by ${document.documentElement.scrollWidth - width} px`);
  for (const element of [scope, ...scope.querySelectorAll('*')]) {
    if (onCanvas(element)) continue;
    const overflow = getComputedStyle(element).overflowX;
    if ((overflow === 'auto' || overflow === 'scroll') && element.scrollWidth > element.clientWidth + 1) {
      faults.push(`${describe(element)} scrolls sideways by ${element.scrollWidth - element.clientWidth} px`);
    }
  }
  const controls = 'button, input:not([type="hidden"]), select, textarea, a[href], [role="combobox"], [role="switch"], [role="slider"], [role="menuitem"], [role="option"], [role="tab"]';
  for (const control of scope.querySelectorAll(controls)) {
    if (onCanvas(control)) continue;
    const box = control.getBoundingClientRect();
    if (box.width <= 1 || box.height <= 1 || getComputedStyle(control).visibility === 'hidden') continue;
    control.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const seen = control.getBoundingClientRect();
    if (seen.left < -0.5 || seen.top < -0.5 || seen.right > width + 0.5 || seen.bottom > height + 0.5) {
      faults.push(`${describe(control)} lies at ${Math.round(seen.left)},${Math.round(seen.top)}–${Math.round(seen.right)},${Math.round(seen.bottom)} outside ${width}×${height}`);
    }
  }
  return faults;
}

async function clickButton(app, name) {
  const button = await app.driver.wait(
    until.elementLocated(By.xpath(`//button[normalize-space(.)="${name}" or @aria-label="${name}"]`)),
    kOpenTimeoutMs,
    `no "${name}" button`,
  );
  await app.driver.wait(until.elementIsEnabled(button), kOpenTimeoutMs, `"${name}" stays disabled`);
  await button.click();
}

async function chooseMenuItem(app, menuButton, item) {
  await clickButton(app, menuButton);
  const entry = await app.driver.wait(
    until.elementLocated(By.xpath(`//*[@role="menuitem"][normalize-space(.)="${item}" or starts-with(normalize-space(.), "${item}")]`)),
    kOpenTimeoutMs,
    `no "${item}" in the menu`,
  );
  await entry.click();
}

const settings = (app) => chooseMenuItem(app, 'More board options', 'Settings…');

async function settingsRow(app, label) {
  await settings(app);
  const row = await app.driver.wait(
    until.elementLocated(By.xpath(`//button[@class="workspace-setting"][.//span[normalize-space(.)="${label}"]]`)),
    kOpenTimeoutMs,
    `no "${label}" row in Settings`,
  );
  await row.click();
}

// Each surface: how a user opens it and what shows once it is open.
const kSurfaces = [
  { name: 'workspace menu', open: (app) => clickButton(app, 'More board options'), shows: '[role="menu"]' },
  { name: 'board title menu', open: (app) => clickButton(app, 'Board options'), shows: '[role="menu"]' },
  { name: 'board context menu', open: (app) => contextMenu(app, 'p-note'), shows: '.context-menu' },
  { name: 'settings', open: settings, shows: 'dialog.settings-dialog' },
  {
    name: 'new board defaults',
    open: (app) => settingsRow(app, 'New board defaults'),
    shows: 'dialog.settings-dialog .appearance-defaults',
  },
  { name: 'sync', open: (app) => settingsRow(app, 'Sync'), shows: 'dialog[open]' },
  { name: 'trash', open: (app) => settingsRow(app, 'Trash'), shows: 'dialog[open]' },
  { name: 'saved versions', open: (app) => settingsRow(app, 'Saved versions…'), shows: 'dialog[open]' },
  { name: 'board appearance', open: (app) => chooseMenuItem(app, 'More board options', 'Board appearance…'), shows: '.appearance-popover, [role="dialog"]' },
  { name: 'export project', open: (app) => chooseMenuItem(app, 'More board options', 'Export project…'), shows: 'dialog[open]' },
  { name: 'new board', open: (app) => chooseMenuItem(app, 'Board options', 'New nested board'), shows: 'dialog.board-create-dialog' },
  {
    name: 'templates',
    open: async (app) => { await chooseMenuItem(app, 'Board options', 'New nested board'); await (await element(app, 'button.board-create-template')).click(); },
    shows: 'dialog[open]',
  },
  { name: 'interaction guide', open: (app) => clickButton(app, 'Interaction guide'), shows: 'dialog[open]' },
  { name: 'search', open: (app) => app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform(), shows: '[role="dialog"], dialog[open]' },
  { name: 'voice panel', open: (app) => clickButton(app, 'Record a voice note'), shows: '.voice-panel, [aria-label="Voice capture"]' },
  { name: 'reader', open: readNote, shows: 'dialog.material-dialog' },
  {
    name: 'material options',
    open: async (app) => { await readNote(app); await clickButton(app, 'More actions'); },
    shows: 'dialog.material-options-dialog',
  },
  {
    name: 'film outline',
    open: async (app) => { await contextMenu(app, 'p-note'); await clickMenuEntry(app, 'Make film outline…'); },
    shows: 'dialog[open]',
  },
  {
    name: 'move to trash',
    open: async (app) => { await contextMenu(app, 'p-note'); await clickMenuEntry(app, 'Move object to Trash…'); },
    shows: 'dialog[open]',
  },
  // Last, as it shows a board of its own.
  {
    name: 'voice note',
    open: async (app) => { await showBoard(app, voiceNoteDocument(app.voiceHash), 'p-memo'); await openOnlyCard(app); },
    shows: 'dialog.voice-note-dialog',
  },
];

async function clickMenuEntry(app, item) {
  const entry = await app.driver.wait(
    until.elementLocated(By.xpath(`//*[@role="menuitem"][normalize-space(.)="${item}"]`)),
    kOpenTimeoutMs,
    `no "${item}" in the menu`,
  );
  await entry.click();
}

// The only card of the board selected from the keyboard, and its menu asked for where it lies.
async function contextMenu(app, placement) {
  const card = await element(app, `[data-placement="${placement}"]`);
  await app.driver.executeScript(() => document.activeElement?.blur());
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  await app.driver.executeScript((target) => {
    const box = target.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...at }));
  }, card);
}

// Enter on a note edits it on the board; the board's menu reads it.
async function readNote(app) {
  await contextMenu(app, 'p-note');
  await clickMenuEntry(app, 'Read selection');
}

async function showBoard(app, document, placement) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document });
  await app.driver.get(kMainPageUrl);
  await element(app, `[data-placement="${placement}"]`);
}

// Runs in the page after an Escape: finishes once what the key closed has
// finished its closing motion and left the page (React removes a surface a
// frame after its motion ends, and the focus goes back with it). Whatever is
// still open then is found by the caller, which presses Escape again.
function settleAfterEscapeScript(done) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const closingMotions = () => document.getAnimations().filter(
    (animation) => animation.playState === 'running' && animation.effect?.getTiming().iterations !== Infinity);
  (async () => {
    await frame();
    await frame();
    for (let running = closingMotions(); running.length > 0; running = closingMotions()) {
      await Promise.allSettled(running.map((animation) => animation.finished));
      await frame();
    }
    await frame();
    done();
  })();
}

// Escape closes the top surface; the page goes back to its board with nothing open.
async function closeEverything(app) {
  for (let attempt = 0; attempt < 4; attempt += 1) {
    const open = await app.driver.executeScript(
      () => document.querySelector('dialog[open], [role="menu"], [role="dialog"], .voice-panel') !== null,
    );
    if (!open) return;
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.driver.executeAsyncScript(settleAfterEscapeScript);
  }
  await app.driver.get(kMainPageUrl);
  await app.driver.wait(until.elementLocated(By.css('[data-placement]')), kScreenTimeoutMs);
}

// The window manager refuses a size below the window's minimum, which then
// applies. The page is the window less the menu bar above it.
async function resizeWindow(app, size) {
  const [window] = await mainWindowIds(app.pid());
  assert.ok(window, 'the workspace window is not shown');
  await xdotool('windowsize', '--sync', window, String(size.width), String(size.height));
  const expected = `${Math.max(size.width, kMainMinWidth)}x${Math.max(size.height, kMainMinHeight)}`;
  let geometry;
  await app.driver.wait(async () => {
    geometry = (await xdotool('getwindowgeometry', window)).find((line) => line.includes('Geometry:'))?.split(':')[1].trim();
    const pageWidth = await app.driver.executeScript(() => window.innerWidth);
    return geometry === expected && `${pageWidth}` === expected.split('x')[0];
  }, kScreenTimeoutMs).catch(() => assert.fail(`the window is ${geometry}, not ${expected}`));
  return expected;
}

describe('dialogs and panels fit the window', { skip: skipReason ?? false }, () => {
  let sound;
  let app;
  before(async () => {
    sound = await startSoundServer({ description: kLongMicrophone });
    app = await startProgram({ env: sound.programEnv });
    const stored = await mustSucceed(app, 'put_original', pcmWav(4000, (at) => Math.round(2000 * Math.sin((2 * Math.PI * 440 * at) / 8000))));
    app.voiceHash = stored.hash;
  });
  after(async () => {
    await app?.stop();
    await sound?.stop();
  });

  for (const size of kSizes) {
    test(`at ${size.width === 1 ? 'the smallest size' : `${size.width}×${size.height}`}`, async () => {
      await showBoard(app, noteDocument(), 'p-note');
      const shown = await resizeWindow(app, size);
      const faults = [];
      const window = await app.driver.executeScript(layoutFaultsScript);
      faults.push(...window.map((fault) => `window: ${fault}`));
      for (const surface of kSurfaces) {
        await closeEverything(app);
        try {
          await surface.open(app);
          await element(app, surface.shows, kOpenTimeoutMs);
        } catch (error) {
          faults.push(`${surface.name}: did not open (${error.message.split('\n')[0]})`);
          continue;
        }
        // Entrance motion ends within a fraction of a second; its scale would shift every box.
        await app.driver.wait(() => app.driver.executeScript(
          () => document.getAnimations().every((animation) => animation.playState !== 'running'
            || animation.effect?.getTiming().iterations === Infinity)), kScreenTimeoutMs);
        const found = await app.driver.executeScript(layoutFaultsScript);
        faults.push(...found.map((fault) => `${surface.name}: ${fault}`));
      }
      await closeEverything(app);
      assert.deepEqual(faults, [], `with the window at ${shown}`);
    });
  }
});
