import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { startProgram, waitForExit } from './harness.mjs';

const kScreenTimeoutMs = 10000;
const kExitTimeoutMs = 10000;
// The store's commands join the program with the workspace store; until then
// loading fails with the bridge's own not-found text, shown as sent.
const kLoadFailure = 'Dovanel could not open the workspace. command load_workspace not found';

describe('workspace page frame', () => {
  let app;
  before(async () => {
    app = await startProgram();
  });
  after(async () => {
    await app?.stop();
  });

  test('shows the native load failure as sent, with the workspace mark', async () => {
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
