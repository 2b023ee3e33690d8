// A termination signal gives a page that is still working the time it needs,
// and one that stays silent loses nothing it had saved.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertExits, kExitTimeoutMs, listenWithoutAnswering, shortBoundEnv,
} from './close_support.mjs';
import { processIsRunning, settleWithin, startProgram, withProgram } from './harness.mjs';

const kBusyAnswerBoundMs = 3000;
const kBusyCallPeriodMs = 50;
const kBusyRounds = 2;
const kQuitSettleMs = 5000;

describe('a termination waits while the page keeps calling the bridge', () => {
  const program = withProgram({ env: shortBoundEnv(kBusyAnswerBoundMs) });

  test('the program outlives the bound while calls come, and ends once they stop', async () => {
    const { app } = program;
    await listenWithoutAnswering(app, { hang: false });
    await app.driver.executeScript((period) => {
      window.__e2eCalls = 0;
      window.__e2eBusy = setInterval(() => {
        window.__mivoraBridge.invoke('automation_window_info', {}).then(() => { window.__e2eCalls += 1; });
      }, period);
    }, kBusyCallPeriodMs);
    process.kill(app.pid(), 'SIGTERM');
    // Counting answered calls, not time: at one call a period, each round is
    // at least a bound's worth of calls.
    const callsPerBound = kBusyAnswerBoundMs / kBusyCallPeriodMs;
    await app.driver.wait(
      async () => (await app.driver.executeScript(() => window.__e2eCalls)) >= kBusyRounds * callsPerBound,
      kExitTimeoutMs * kBusyRounds,
      'the page\'s calls stopped being answered',
    );
    assert.equal(processIsRunning(app.pid()), true);
    await app.driver.executeScript(() => clearInterval(window.__e2eBusy));
    await assertExits(app);
  });
});

describe('a termination the page does not answer', () => {
  test('keeps the saves acknowledged before it', async () => {
    const document = { version: 1, boardTitle: 'Kept', objects: {}, placements: [], edges: [] };
    const first = await startProgram({ env: shortBoundEnv() });
    try {
      await listenWithoutAnswering(first, { hang: false });
      assert.deepEqual(await first.invoke('save_workspace', { revision: 0, document }), { ok: true, value: 1 });
      process.kill(first.pid(), 'SIGTERM');
      await assertExits(first);
      // The driver holds one session at a time.
      await settleWithin(first.driver.quit().catch(() => {}), kQuitSettleMs);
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
