import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  mainWindowIds, processIsRunning, settleWithin, startProgram, waitForExit, webProcessPids,
  withProgram, xdotool,
} from './harness.mjs';

const kCloseEvent = 'workspace-close-requested';
const kEventTimeoutMs = 5000;
const kExitTimeoutMs = 10000;
const kCloseAnswerGraceMs = 2000;
// The time a silent page gets to answer, shortened for these tests.
const kShortAnswerBoundMs = 300;
const kBusyAnswerBoundMs = 3000;
const kBusyCallPeriodMs = 50;
const kBusyRounds = 2;
const kTriggerSettleMs = 2000;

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

// Runs in the page: subscribes to the close event with a handler that does
// nothing, or that never returns.
function listenForeverScript(event, hang) {
  const done = arguments[arguments.length - 1];
  const handler = window.__mivoraBridge.transformCallback(() => {
    // eslint-disable-next-line no-empty
    while (hang) {}
  });
  window.__mivoraBridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(
    () => done({ ok: true }),
    (reason) => done({ ok: false, error: String(reason) }),
  );
}

async function listen(app, { hang }) {
  const answer = await app.driver.executeAsyncScript(listenForeverScript, kCloseEvent, hang);
  assert.equal(answer.ok, true, answer.error);
}

async function killWebProcess(app) {
  const pids = webProcessPids(app.pid());
  assert.equal(pids.length, 1, `web processes: ${pids}`);
  process.kill(pids[0], 'SIGKILL');
  assert.equal(await waitForExit(pids[0], kExitTimeoutMs), true, 'the web process survived');
}

// The page may be gone or hung when the request is made, so nothing waits for
// its answer.
const kTriggers = {
  'a close request': (app) => settleWithin(app.invoke('automation_request_close').catch(() => {}), kTriggerSettleMs),
  'Ctrl+W': async (app) => {
    const [windowId] = await mainWindowIds(app.pid());
    await xdotool('windowactivate', '--sync', windowId);
    await xdotool('key', '--clearmodifiers', 'ctrl+w');
  },
  SIGTERM: (app) => process.kill(app.pid(), 'SIGTERM'),
};

const kPages = {
  'nobody listens': async () => {},
  'the page ignores it': (app) => listen(app, { hang: false }),
  'the page hangs in its listener': (app) => listen(app, { hang: true }),
  'the web process was killed': async (app) => {
    await listen(app, { hang: false });
    await killWebProcess(app);
  },
};

describe('a close or exit the page cannot answer still ends the program', () => {
  const cases = [
    ['nobody listens', 'a close request'],
    ['nobody listens', 'SIGTERM'],
    ['the page ignores it', 'SIGTERM'],
    ['the page hangs in its listener', 'a close request'],
    ['the page hangs in its listener', 'SIGTERM'],
    ['the web process was killed', 'Ctrl+W'],
    ['the web process was killed', 'SIGTERM'],
  ];
  for (const [page, trigger] of cases) {
    test(`${page}, ${trigger}`, async () => {
      const app = await startProgram({ env: { MIVORA_CLOSE_ANSWER_MS: String(kShortAnswerBoundMs) } });
      try {
        await kPages[page](app);
        await kTriggers[trigger](app);
        assert.equal(await waitForExit(app.pid(), kExitTimeoutMs), true, `process ${app.pid()} still runs`);
      } finally {
        await app.stop();
      }
    });
  }
});

describe('a termination waits while the page keeps calling the bridge', () => {
  const program = withProgram({ env: { MIVORA_CLOSE_ANSWER_MS: String(kBusyAnswerBoundMs) } });

  test('the program outlives the bound while calls come, and ends once they stop', async () => {
    const { app } = program;
    await listen(app, { hang: false });
    await app.driver.executeScript((period) => {
      window.__e2eCalls = 0;
      window.__e2eBusy = setInterval(() => {
        window.__mivoraBridge.invoke('automation_window_info', {}).then(() => { window.__e2eCalls += 1; });
      }, period);
    }, kBusyCallPeriodMs);
    process.kill(app.pid(), 'SIGTERM');
    // Counting answered calls, not time: each round is a bound's worth of calls.
    const callsPerBound = kBusyAnswerBoundMs / kBusyCallPeriodMs;
    await app.driver.wait(
      async () => (await app.driver.executeScript(() => window.__e2eCalls)) >= kBusyRounds * callsPerBound,
      kExitTimeoutMs * kBusyRounds,
      'the page\'s calls stopped being answered',
    );
    assert.equal(processIsRunning(app.pid()), true);
    await app.driver.executeScript(() => clearInterval(window.__e2eBusy));
    assert.equal(await waitForExit(app.pid(), kExitTimeoutMs), true, `process ${app.pid()} still runs`);
  });
});

describe('a termination the page does not answer', () => {
  test('keeps the saves acknowledged before it', async () => {
    const document = { version: 1, boardTitle: 'Kept', objects: {}, placements: [], edges: [] };
    const first = await startProgram({ env: { MIVORA_CLOSE_ANSWER_MS: String(kShortAnswerBoundMs) } });
    try {
      await listen(first, { hang: false });
      assert.deepEqual(await first.invoke('save_workspace', { revision: 0, document }), { ok: true, value: 1 });
      process.kill(first.pid(), 'SIGTERM');
      assert.equal(await waitForExit(first.pid(), kExitTimeoutMs), true, `process ${first.pid()} still runs`);
      // The driver holds one session at a time.
      await settleWithin(first.driver.quit().catch(() => {}), kTriggerSettleMs);
      const again = await startProgram({ home: first.dataDir });
      try {
        assert.deepEqual(await again.invoke('load_workspace'), { ok: true, value: { revision: 1, document } });
      } finally {
        await again.stop();
      }
    } finally {
      await first.stop();
    }
  });
});
