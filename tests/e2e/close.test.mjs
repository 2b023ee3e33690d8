import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { processIsRunning, quietWorkspace, settleWithin, waitForExit, withProgram } from './harness.mjs';

const kCloseEvent = 'workspace-close-requested';
const kEventTimeoutMs = 60000;
const kExitTimeoutMs = 60000;
const kCloseAnswerGraceMs = 10000;

// Subscribes in the page; every delivered event is kept in window.__e2eEvents.
function listenScript(event) {
  const done = arguments[arguments.length - 1];
  window.__e2eEvents = [];
  const handler = window.__mivoraBridge.transformCallback((delivered) => window.__e2eEvents.push(delivered));
  window.__mivoraBridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(
    (value) => done({ ok: true, value }),
    (reason) => done({ ok: false, error: String(reason) }),
  );
}

async function deliveredEvents(app) {
  return app.driver.executeScript(() => window.__e2eEvents);
}

async function waitForEventCount(app, count) {
  await app.driver.wait(
    async () => (await deliveredEvents(app)).length >= count,
    kEventTimeoutMs,
    `event ${kCloseEvent} number ${count} did not arrive`,
  );
  return deliveredEvents(app);
}

async function assertWindowStays(app) {
  const info = await app.invoke('automation_window_info');
  assert.equal(info.ok, true, `the page stopped answering: ${JSON.stringify(info)}`);
  assert.equal(info.value.label, 'main');
  assert.equal(processIsRunning(app.pid()), true);
}

function assertCloseEvents(events, count) {
  assert.equal(events.length, count, `delivered: ${JSON.stringify(events)}`);
  for (const delivered of events) {
    assert.equal(delivered.event, kCloseEvent);
    assert.equal(delivered.payload, null);
    assert.equal(typeof delivered.id, 'number');
  }
}

describe('close requests and closing the workspace', () => {
  const program = withProgram();
  // The workspace page answers close requests itself; these tests watch the
  // native side alone.
  before(async () => {
    await quietWorkspace(program.app);
  });

  test('the main window may listen to the close event', async () => {
    const answer = await program.app.driver.executeAsyncScript(listenScript, kCloseEvent);
    assert.equal(answer.ok, true, answer.error);
    assert.equal(typeof answer.value, 'number');
  });

  test('a close request is held back and reaches the page as the event', async () => {
    assert.deepEqual(await program.app.invoke('automation_request_close'), { ok: true, value: null });
    assertCloseEvents(await waitForEventCount(program.app, 1), 1);
    await assertWindowStays(program.app);
  });

  test('a second close request is held back again', async () => {
    assert.deepEqual(await program.app.invoke('automation_request_close'), { ok: true, value: null });
    assertCloseEvents(await waitForEventCount(program.app, 2), 2);
    await assertWindowStays(program.app);
  });

  test('an exit request reaches the page as the same event and the program keeps running', async () => {
    assert.deepEqual(await program.app.invoke('automation_request_exit'), { ok: true, value: null });
    assertCloseEvents(await waitForEventCount(program.app, 3), 3);
    await assertWindowStays(program.app);
  });

  test('close_workspace closes the window and the program exits', async () => {
    const pid = program.app.pid();
    // The window may go before its answer crosses WebDriver: a broken session
    // is as good as the null answer, a refusal is not.
    const answer = program.app.invoke('close_workspace').catch((error) => ({ sessionBroke: error.name }));
    assert.equal(await waitForExit(pid, kExitTimeoutMs), true, `process ${pid} still runs`);
    // An answer still pending after the grace time is a session that broke silently.
    const settled = await settleWithin(answer, kCloseAnswerGraceMs);
    assert.notEqual(settled?.ok, false, `close_workspace was refused: ${JSON.stringify(settled)}`);
    if (settled?.ok) assert.equal(settled.value, null);
  });
});
