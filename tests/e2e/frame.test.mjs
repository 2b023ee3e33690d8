// The workspace window as a user meets it: the first start, notes that
// survive a restart, a store that refuses a save, saved versions, and a close
// that waits for a running save.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { kDataFolderName, mustSucceed, processIsRunning, startProgram, waitForExit } from './harness.mjs';
import {
  kSaveTimeoutMs, kScreenTimeoutMs, element, storedDocument, waitForBoardName, waitForScript, waitForScriptWithin,
} from './page_support.mjs';

const kExitTimeoutMs = 60000;

function databasePath(dataHome) {
  return join(dataHome, kDataFolderName, 'workspace.sqlite3');
}

async function newDataHome() {
  return mkdtemp(join(tmpdir(), 'mivora-e2e-frame-'));
}

function startOn(dataHome) {
  return startProgram({ env: { XDG_DATA_HOME: dataHome } });
}

async function waitForStatus(app, text) {
  await waitForScriptWithin(
    app,
    kSaveTimeoutMs,
    (expected) => (document.querySelector('.quiet-save')?.textContent ?? '') === expected,
    `the status line never read "${text}"`,
    text,
  );
}

async function boardName(app) {
  return (await element(app, 'input[aria-label="Board name"]')).getAttribute('value');
}

/** Stores a workspace with one titled board and a note, and reopens the page on it. */
async function openSeededBoard(app, boardTitle, noteBody) {
  // The page stores the new workspace once as it opens; the seed goes on top
  // of that save, and the overview of a new workspace saves nothing more.
  await waitForScript(app, () => document.querySelector('.boards-overview') !== null, 'the page did not open');
  await app.driver.wait(
    async () => (await app.invoke('load_workspace')).value?.revision === 1,
    kSaveTimeoutMs,
    'the new workspace was not stored',
  );
  const document = {
    version: 1,
    boardTitle,
    objects: { n1: { id: 'n1', kind: 'note', title: '', body: noteBody, role: 'Personal note' } },
    placements: [{ id: 'p-n1', objectId: 'n1', x: 0, y: 0, w: 300, h: 240, rotation: 0 }],
    edges: [],
  };
  await mustSucceed(app, 'save_workspace', { revision: 1, document });
  await app.driver.navigate().refresh();
  await waitForBoardName(app, boardTitle);
}

// A note's editor is put on its card when the card is written in; a press on
// its drawn text puts it there.
async function typeInNote(app, text) {
  if ((await app.driver.findElements(By.css('[data-placement] .ProseMirror'))).length === 0) {
    await (await element(app, '[data-placement] [aria-label="Note text"]')).click();
  }
  const note = await element(app, '[data-placement] .ProseMirror');
  await note.sendKeys(text);
  return note;
}

async function blurNote(app) {
  await app.driver.executeScript(() => document.activeElement?.blur());
}

/** The modules the page has asked for ahead of running them: those its page names, then each on-demand module as it loads. */
function modulesFetched(app) {
  return app.driver.executeScript(() => [...document.querySelectorAll('link[rel="modulepreload"]')].map((link) => link.href));
}

/** Asks the window to close as its close button would, and waits for the program to end. */
async function closeWindow(app) {
  const pid = app.pid();
  // The window may close before the answer crosses WebDriver: a broken session
  // is as good as the null answer, a refusal is not.
  const answer = await app.invoke('automation_request_close').catch(() => ({ ok: true, value: null }));
  assert.deepEqual(answer, { ok: true, value: null });
  assert.equal(await waitForExit(pid, kExitTimeoutMs), true, `process ${pid} still runs after the close request`);
}

describe('a new user on a first start', () => {
  let dataHome;
  let app;
  before(async () => {
    dataHome = await newDataHome();
    app = await startOn(dataHome);
  });
  after(async () => {
    await app?.stop();
    await rm(dataHome, { recursive: true, force: true });
  });

  test('sees the boards overview of the new workspace, saved at once', async () => {
    const overview = await element(app, 'section.boards-overview');
    assert.match(await overview.getText(), /No boards yet[\s\S]*Create a board to start your studio\./);
    assert.equal((await app.driver.findElements(By.css('[role="alert"]'))).length, 0);
    await app.driver.wait(
      async () => (await app.invoke('load_workspace')).value?.revision === 1,
      kSaveTimeoutMs,
      'the new workspace was not stored as revision 1',
    );
  });

  test('draws the overview without the writing room\'s module; a missing module fails its load instead of hanging', async () => {
    await element(app, 'section.boards-overview');
    assert.deepEqual((await modulesFetched(app)).filter((href) => /\/assets\/WritingRoom-/.test(href)), []);
    const outcome = await app.driver.executeAsyncScript(function (done) {
      import('/assets/missing-view.js').then(() => done('loaded'), (reason) => done(`failed: ${String(reason)}`));
    });
    assert.match(outcome, /^failed: /);
  });

  test('creates a board, writes a note, quits, and finds the note after starting again', async () => {
    await (await element(app, 'button.boards-overview-new')).click();
    await (await element(app, 'input[aria-label="New board name"]')).sendKeys('Tide study');
    await (await element(app, 'button.board-create-submit')).click();
    await waitForBoardName(app, 'Tide study');
    // Entering a board puts the focus on its "Boards" button a frame later; a
    // test types faster than a person, so it waits for that first.
    await waitForScript(
      app,
      () => document.activeElement?.classList.contains('show-boards') === true,
      'the board did not take the focus',
    );
    // N adds a note; with the focus on a button it does so only on an empty board, as here.
    await app.driver.switchTo().activeElement().sendKeys('n');
    await typeInNote(app, 'Low water at 06:40');
    await blurNote(app);
    await waitForStatus(app, 'Saved locally');
    await closeWindow(app);
    await app.stop();

    app = await startOn(dataHome);
    await waitForBoardName(app, 'Tide study');
    const note = await element(app, '[data-placement] [aria-label="Note text"]');
    assert.equal(await note.getText(), 'Low water at 06:40');
    // A board shows its notes without the writing room, which loads only when it opens.
    assert.deepEqual((await modulesFetched(app)).filter((href) => /\/assets\/WritingRoom-/.test(href)), []);
  });
});

describe('a workspace whose store refuses to write', () => {
  let dataHome;
  let app;
  let frozenFiles = [];
  const thaw = () => {
    if (frozenFiles.length > 0) execFileSync('chattr', ['-i', ...frozenFiles]);
    frozenFiles = [];
  };
  before(async () => {
    dataHome = await newDataHome();
    app = await startOn(dataHome);
    await openSeededBoard(app, 'Reading list', 'Chapter one');
  });
  after(async () => {
    thaw();
    await app?.stop();
    await rm(dataHome, { recursive: true, force: true });
  });

  test('shows the failed save with "Retry save", and the retry stores the edit once writing works again', async (t) => {
    const database = databasePath(dataHome);
    try {
      // Immutable files refuse writes even to root and to files already open.
      execFileSync('chattr', ['+i', database, `${database}-wal`], { stdio: 'ignore' });
      frozenFiles = [database, `${database}-wal`];
    } catch {
      t.skip('this file system cannot make the database read-only');
      return;
    }
    await typeInNote(app, ', then chapter two');
    await blurNote(app);
    // Each later failed save draws the alert anew, so it is read by query, not held.
    await waitForScript(
      app,
      () => /^Workspace could not be saved\. \S/.test(document.querySelector('aside.workspace-save-error[role="alert"]')?.textContent ?? ''),
      'the save alert did not show',
    );
    await waitForStatus(app, 'Save failed');
    assert.equal((await app.driver.findElements(By.css('aside.workspace-save-error button.retry-workspace-save'))).length, 1);

    thaw();
    // A save the page queued while the file was frozen may run as soon as it
    // thaws and clear the alert before the click: either way the edit must land.
    await app.driver.executeScript(() => document.querySelector('aside.workspace-save-error button.retry-workspace-save')?.click());
    await waitForStatus(app, 'Saved locally');
    assert.equal((await app.driver.findElements(By.css('aside.workspace-save-error'))).length, 0);
    assert.equal((await storedDocument(app)).objects.n1.body, 'Chapter one, then chapter two');
  });
});

describe('saved versions', () => {
  let dataHome;
  let app;
  before(async () => {
    dataHome = await newDataHome();
    app = await startOn(dataHome);
    await openSeededBoard(app, 'First draft', 'An opening line');
  });
  after(async () => {
    await app?.stop();
    await rm(dataHome, { recursive: true, force: true });
  });

  test('restores an earlier version, and Undo brings back the workspace it replaced', async () => {
    const name = await element(app, 'input[aria-label="Board name"]');
    // Typing over the selected name, as a user replaces it.
    await app.driver.executeScript((input) => input.select(), name);
    await name.sendKeys('Second draft', Key.ENTER);
    await app.driver.wait(
      async () => (await storedDocument(app)).boardTitle === 'Second draft',
      kSaveTimeoutMs,
      'the rename was not stored',
    );

    await (await element(app, 'button[aria-label="More board options"]')).click();
    await (await app.driver.wait(
      until.elementLocated(By.xpath('//button[@role="menuitem" and normalize-space()="Settings…"]')),
      kScreenTimeoutMs,
    )).click();
    // The row is reached from the keyboard: the driver refuses pointer clicks
    // on the rows of this dialog although nothing covers them.
    const savedVersions = await app.driver.wait(
      until.elementLocated(By.xpath('//dialog//button[contains(normalize-space(), "Saved versions…")]')),
      kScreenTimeoutMs,
    );
    await app.driver.executeScript((row) => row.focus(), savedVersions);
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    const list = await element(app, '.recovery-list');
    const rows = await list.findElements(By.css('li'));
    const rowTexts = await Promise.all(rows.map((row) => row.getText()));
    const firstDraft = rowTexts.findIndex((text) => text.startsWith('First draft'));
    assert.ok(firstDraft >= 0, `no version of "First draft" in ${JSON.stringify(rowTexts)}`);
    await (await rows[firstDraft].findElement(By.css('button'))).click();
    const restore = await app.driver.wait(
      until.elementLocated(By.xpath('//button[normalize-space()="Restore version"]')),
      kScreenTimeoutMs,
    );
    await restore.click();

    await waitForBoardName(app, 'First draft');
    const notice = await element(app, 'aside.interaction-hint[role="status"]');
    assert.match(await notice.getText(), /^Restored revision \d+\. Undo brings back the workspace you just left\.$/);
    await app.driver.wait(
      async () => (await storedDocument(app)).boardTitle === 'First draft',
      kSaveTimeoutMs,
      'the restored version was not stored',
    );

    await (await element(app, 'button[aria-label="Undo"]')).click();
    await waitForBoardName(app, 'Second draft');
    await app.driver.wait(
      async () => (await storedDocument(app)).boardTitle === 'Second draft',
      kSaveTimeoutMs,
      'the undone restore was not stored',
    );
    assert.equal(await boardName(app), 'Second draft');
  });
});

/** Holds the database's write lock from another process until released. */
async function holdWriteLock(database) {
  const holder = spawn('sqlite3', [database], { stdio: ['pipe', 'pipe', 'inherit'] });
  // The program may be in the middle of a save of its own: wait it out.
  holder.stdin.write(".timeout 60000\nBEGIN IMMEDIATE;\nSELECT 'locked';\n");
  const [output] = await once(holder.stdout, 'data');
  assert.equal(String(output).trim(), 'locked');
  return {
    async release() {
      holder.stdin.end('ROLLBACK;\n');
      await once(holder, 'exit');
    },
  };
}

describe('closing while a save runs', () => {
  let dataHome;
  let app;
  let lock;
  before(async () => {
    dataHome = await newDataHome();
    app = await startOn(dataHome);
    await openSeededBoard(app, 'Harbour log', 'Boats in');
  });
  after(async () => {
    await lock?.release().catch(() => undefined);
    await app?.stop();
    await rm(dataHome, { recursive: true, force: true });
  });

  test('waits for the save, saves the last edit and then closes', async () => {
    lock = await holdWriteLock(databasePath(dataHome));
    await typeInNote(app, ', boats out');
    await blurNote(app);
    await waitForStatus(app, 'Saving…');
    // The window may close before the answer crosses WebDriver: a broken session
    // is as good as the null answer, a refusal is not.
    const answer = await app.invoke('automation_request_close').catch(() => ({ ok: true, value: null }));
    assert.deepEqual(answer, { ok: true, value: null });
    await waitForScript(app, () => document.getElementById('root')?.inert === true, 'the page was not made inert');
    assert.equal(processIsRunning(app.pid()), true, 'the window closed before its save was stored');

    const pid = app.pid();
    await lock.release();
    lock = undefined;
    assert.equal(await waitForExit(pid, kExitTimeoutMs), true, `process ${pid} still runs after its save`);
    const stored = execFileSync('sqlite3', [databasePath(dataHome), 'SELECT document FROM workspace'], { encoding: 'utf8' });
    assert.equal(JSON.parse(stored).objects.n1.body, 'Boats in, boats out');
  });
});
