// A termination signal gives a page that is still working the time it needs,
// and one that stays silent loses nothing it had saved.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertExits, kExitTimeoutMs, listenWithoutAnswering, shortBoundEnv,
} from './close_support.mjs';
import { processIsRunning, settleWithin, startProgram, withProgram } from './harness.mjs';

const kBusyAnswerBoundMs = 10000;
const kBusyCallPeriodMs = 100;
const kBusyRounds = 2;
const kQuitSettleMs = 30000;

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
      const base = await listenWithoutAnswering(first, { hang: false });
      assert.deepEqual(await first.invoke('save_workspace', { revision: base, document }), { ok: true, value: base + 1 });
      process.kill(first.pid(), 'SIGTERM');
      await assertExits(first);
      // The driver holds one session at a time.
      await settleWithin(first.driver.quit().catch(() => {}), kQuitSettleMs);
      const again = await startProgram({ home: first.dataDir });
      try {
        // The workspace page of the new start may store the document again
        // (with its view state), so the kept save is read by its content.
        const loaded = await again.invoke('load_workspace');
        assert.equal(loaded.ok, true, loaded.error);
        assert.ok(loaded.value.revision >= base + 1, `revision ${loaded.value.revision}`);
        assert.equal(loaded.value.document.boardTitle, document.boardTitle);
      } finally {
        await again.stop();
      }
    } finally {
      await first.stop();
    }
  });
});
