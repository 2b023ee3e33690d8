// Pictures as a user brings them: a PNG made by ffmpeg, chosen through "Add
// image" in the native file dialog, and a PNG put on the system clipboard
// and pasted with Ctrl+V. Each check reads the screen itself: the pixels of
// the card, the reader and the board's tile, before and after a restart.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import {
  kMainPageUrl, mustSucceed, openPathKeys, quietWorkspace, settleWithin, startProgram, waitForExit, waitForManagedWindow,
  withProgram, xdotool,
} from './harness.mjs';
import { removeScratch, scratchFolder, shownColourShare, solidPng } from './media_support.mjs';
import { element, kScreenTimeoutMs, storedDocument, waitForBoardName, waitForScript, waitForStored } from './page_support.mjs';

const kChosenColour = '0xd02070';
const kPastedColour = '0x2090c0';
const kAltText = 'Magenta harbour wall';
// Most of the box is the picture; a blank card, a placeholder or a broken image is none of it.
const kShownShare = 0.9;
const kDialogTimeoutMs = 15000;
const kDialogAnswerTimeoutMs = 10000;
const kDialogAttempts = 3;
const kQuitSettleMs = 10000;
const kExitTimeoutMs = 30000;

const kBoard = {
  version: 1,
  boardTitle: 'Harbour pictures',
  objects: {
    tide: { id: 'tide', kind: 'note', title: 'Tide table', body: '', role: 'Personal note', presentation: 'title' },
  },
  placements: [{ id: 'p-tide', objectId: 'tide', x: 0, y: 0, w: 240, h: 120, rotation: 0 }],
  edges: [],
};

const shotFolder = () => process.env.MIVORA_E2E_REPORT_DIR;

const imagesOf = (document) => Object.values(document.objects).filter((material) => material.kind === 'image');

async function showBoard(app) {
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document: kBoard });
  await app.driver.get(kMainPageUrl);
  await waitForBoardName(app, kBoard.boardTitle);
  await element(app, '[data-placement="p-tide"]');
}

// An open dialog that has just appeared may still be loading its folder and
// miss the first keys: they go again while no picture has arrived.
async function chooseInDialog(app, title, path, arrived) {
  for (let attempt = 0; attempt < kDialogAttempts; attempt += 1) {
    const dialog = await waitForManagedWindow(app.pid(), title, kDialogTimeoutMs);
    assert.ok(dialog, `no "${title}" dialog appeared`);
    await xdotool('windowfocus', '--sync', dialog);
    for (const step of openPathKeys(path)) await xdotool(...step);
    const done = await app.driver.wait(arrived, kDialogAnswerTimeoutMs).catch(() => false);
    if (done) return;
  }
  assert.fail(`the "${title}" dialog did not take ${path}`);
}

/** Waits until the image element that `css` finds has drawn a picture. */
function waitForDrawnImage(app, css, what) {
  return waitForScript(
    app,
    (selector) => {
      const image = document.querySelector(selector);
      return image instanceof HTMLImageElement && image.complete && image.naturalWidth > 0;
    },
    `${what} shows no picture`,
    css,
  );
}

// A loaded picture may still be decoding, and an opening dialog still fading
// in: the screen is read again until it shows the picture or the time is up.
async function assertShows(app, css, colour, what, shotName) {
  await waitForDrawnImage(app, css, what);
  const shot = join(shotFolder() ?? app.dataDir, `${shotName}.png`);
  let share = 0;
  await app.driver
    .wait(async () => {
      share = await shownColourShare(app, css, colour, shot);
      return share >= kShownShare;
    }, kScreenTimeoutMs)
    .catch(() => undefined);
  assert.ok(share >= kShownShare, `${what} shows its picture on ${Math.round(share * 100)}% of its box (screenshot ${shot})`);
}

/**
 * The picture of material `id` on its card, in the reader and on the board's
 * tile of the overview; `altText`, when given, is typed into the reader.
 */
async function assertPictureEverywhere(app, id, colour, when, altText) {
  const card = `[data-placement="p-${id}"]`;
  await assertShows(app, `${card} img.card-image`, colour, `the card ${when}`, `card-${when}`);

  const handle = await element(app, `${card} .move-handle`);
  await app.driver.executeScript((target) => target.focus(), handle);
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await assertShows(app, '.image-reader .reader-image img', colour, `the reader ${when}`, `reader-${when}`);
  const altField = await element(app, '.image-reader .reader-alt-text input[placeholder="Describe what the image shows"]');
  if (altText !== undefined) {
    await altField.sendKeys(altText);
    await app.driver.executeScript(() => document.activeElement?.blur());
  }
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitForScript(app, () => document.querySelector('.image-reader') === null, 'the reader stayed open');

  await (await element(app, 'button.show-boards')).click();
  await assertShows(app, '.board-tile .board-tile-material img', colour, `the board's tile ${when}`, `tile-${when}`);
  const tile = await app.driver.wait(
    until.elementLocated(By.xpath(`//button[contains(@class, "board-tile") and contains(normalize-space(), "${kBoard.boardTitle}")]`)),
    kScreenTimeoutMs,
  );
  await tile.click();
  await waitForBoardName(app, kBoard.boardTitle);
}

describe('a picture added with "Add image"', () => {
  let scratch;
  let picturePath;

  before(async () => {
    scratch = await scratchFolder();
    picturePath = join(scratch, 'harbour.png');
    await solidPng(picturePath, { colour: kChosenColour });
  });

  after(async () => {
    await removeScratch(scratch);
  });

  test('shows on its card, in the reader and on the board tile, and again after a restart', async () => {
    const first = await startProgram();
    try {
      await showBoard(first);
      await (await element(first, 'button[aria-label="Add image"]')).click();
      await chooseInDialog(first, 'Add image', picturePath, async () => imagesOf(await storedDocument(first)).length === 1);
      const [image] = imagesOf(await storedDocument(first));
      assert.match(image.mediaHash, /^[0-9a-f]{64}$/);
      assert.equal(image.image, undefined);
      await assertPictureEverywhere(first, image.id, kChosenColour, 'before-restart', kAltText);
      await waitForStored(first, (document) => document.objects[image.id]?.altText === kAltText, 'the alt text was not stored');

      await settleWithin(first.driver.quit().catch(() => {}), kQuitSettleMs);
      assert.equal(await waitForExit(first.pid(), kExitTimeoutMs), true, 'the program did not end');
      const again = await startProgram({ home: first.dataDir });
      try {
        await waitForBoardName(again, kBoard.boardTitle);
        await assertPictureEverywhere(again, image.id, kChosenColour, 'after-restart');
        await waitForScript(
          again,
          (css, text) => document.querySelector(css)?.alt === text,
          'the card does not describe its picture with the alt text',
          `[data-placement="p-${image.id}"] img.card-image`,
          kAltText,
        );
      } finally {
        await again.stop();
      }
    } finally {
      await first.stop();
    }
  });
});

/** Holds a PNG on the display's clipboard until stopped, as a program that copied a picture does. */
function offerOnClipboard(path) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-target', 'image/png', '-in', path], { stdio: 'ignore' });
  return () => owner.kill();
}

describe('a picture pasted from the clipboard', () => {
  const program = withProgram();
  let scratch;
  let picturePath;

  before(async () => {
    scratch = await scratchFolder();
    picturePath = join(scratch, 'copied.png');
    await solidPng(picturePath, { colour: kPastedColour, size: '320x240' });
  });

  after(async () => {
    await removeScratch(scratch);
  });

  test('becomes an image card on the board that shows it', async () => {
    const { app } = program;
    await showBoard(app);
    const stopOffering = offerOnClipboard(picturePath);
    try {
      await app.driver.executeScript(() => document.activeElement?.blur());
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
      const stored = await waitForStored(app, (document) => imagesOf(document).length === 1, 'the pasted picture was not stored');
      const [image] = imagesOf(stored);
      assert.equal(image.mediaType, 'image/png');
      await assertShows(app, `[data-placement="p-${image.id}"] img.card-image`, kPastedColour, 'the pasted card', 'pasted-card');
      // The board keeps its keys: N still adds a note.
      const notes = Object.values(stored.objects).filter((material) => material.kind === 'note').length;
      await app.driver.actions().sendKeys('n').perform();
      await waitForStored(
        app,
        (document) => Object.values(document.objects).filter((material) => material.kind === 'note').length === notes + 1,
        'N added no note after the paste',
      );
    } finally {
      stopOffering();
    }
  });
});
