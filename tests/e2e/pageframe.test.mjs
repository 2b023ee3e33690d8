import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { kDataFolderName, mustSucceed, quietWorkspace, startProgram, waitForExit, withProgram } from './harness.mjs';
import { kScreenTimeoutMs, waitForBoardName } from './page_support.mjs';

const kExitTimeoutMs = 60000;
// A stored text SQLite takes for JSON but the program's strict reader does
// not: the same member twice.
const kUndecodableDocument = '{"version":1,"version":1}';
const kLoadFailure = 'Dovanel could not open the workspace. the workspace could not be encoded or decoded';

describe('workspace page frame on a loaded workspace', () => {
  const program = withProgram();

  test('a first start opens the boards overview of the new workspace', async () => {
    const overview = await program.app.driver.wait(until.elementLocated(By.css('section.boards-overview')), kScreenTimeoutMs);
    assert.equal(await overview.findElement(By.css('h1')).getText(), 'Boards');
    assert.equal((await program.app.driver.findElements(By.css('main[role="alert"]'))).length, 0);
  });

  test('a stored workspace opens on its board', async () => {
    // The page stores the new workspace once as it opens; this save goes on top.
    let revision = 0;
    await program.app.driver.wait(async () => {
      revision = (await mustSucceed(program.app, 'load_workspace'))?.revision ?? 0;
      return revision > 0;
    }, kScreenTimeoutMs);
    const document = { version: 1, boardTitle: 'Field notes', objects: {}, placements: [], edges: [] };
    assert.equal(await mustSucceed(program.app, 'save_workspace', { revision, document }), revision + 1);
    await program.app.driver.navigate().refresh();
    await waitForBoardName(program.app, 'Field notes');
  });
});

describe('workspace page frame on a workspace that cannot be read', () => {
  let dataHome;
  let app;
  before(async () => {
    dataHome = await mkdtemp(join(tmpdir(), 'mivora-e2e-data-'));
    const env = { XDG_DATA_HOME: dataHome };
    const writer = await startProgram({ env });
    const base = await quietWorkspace(writer);
    const document = { version: 1, objects: {}, placements: [], edges: [] };
    const saved = await writer.invoke('save_workspace', { revision: base, document });
    await writer.stop();
    assert.deepEqual(saved, { ok: true, value: base + 1 });
    execFileSync('sqlite3', [
      join(dataHome, kDataFolderName, 'workspace.sqlite3'),
      `UPDATE workspace SET document = '${kUndecodableDocument}'`,
    ]);
    app = await startProgram({ env });
  });
  after(async () => {
    await app?.stop();
    await rm(dataHome, { recursive: true, force: true });
  });

  test('shows the store\'s failure as sent, with the workspace mark', async () => {
    const alert = await app.driver.wait(until.elementLocated(By.css('main[role="alert"]')), kScreenTimeoutMs);
    assert.equal(await alert.findElement(By.css('p')).getText(), kLoadFailure);
    const marks = await alert.findElements(By.css('.workspace-identity'));
    assert.ok(marks.length > 0, 'the error screen shows the workspace mark');
  });

  test('the close button is reached by keyboard and closes the workspace', async () => {
    const body = await app.driver.findElement(By.css('body'));
    await body.sendKeys(Key.TAB);
    const focused = await app.driver.switchTo().activeElement();
    assert.equal(await focused.getText(), 'Close Dovanel');
    const pid = app.pid();
    // The window goes away while the key is delivered, so the driver may
    // report a lost window; the process ending is what counts.
    await focused.sendKeys(Key.ENTER).catch(() => undefined);
    assert.equal(await waitForExit(pid, kExitTimeoutMs), true, 'the program ends after close_workspace');
  });
});
