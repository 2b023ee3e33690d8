// The program among other windows on a desktop: minimised, started twice,
// driven by keys the desktop itself would like to take.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchProgram, mainWindowIds, processIsRunning, settleWithin, withProgram, xdotool,
} from './harness.mjs';

const kVisibilityTimeoutMs = 60000;
const kTimerPeriodMs = 100;
const kTickCount = 20;
// Unthrottled, the ticks take 2 s; a throttled hidden page ticks once a second.
const kTicksTimeoutMs = 60000;
const kThrottledGapMs = 1000;
const kSecondStartTimeoutMs = 120000;
const kKeysTimeoutMs = 60000;

async function waitForVisibility(app, state) {
  await app.driver.wait(
    async () => (await app.driver.executeScript(() => document.visibilityState)) === state,
    kVisibilityTimeoutMs,
    `the page did not become ${state}`,
  );
}

async function theMainWindow(app) {
  const ids = await mainWindowIds(app.pid());
  assert.equal(ids.length, 1, `main windows of the program: ${ids}`);
  return ids[0];
}

async function minimise(app) {
  await xdotool('windowminimize', '--sync', await theMainWindow(app));
  await waitForVisibility(app, 'hidden');
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

describe('the workspace window on a desktop', () => {
  const program = withProgram();

  test('a minimised window keeps its page timers at their rate', async () => {
    const { app } = program;
    await minimise(app);
    await app.driver.executeScript((period) => {
      window.__e2eTicks = [];
      window.__e2eTimer = setInterval(() => {
        if (document.visibilityState === 'hidden') window.__e2eTicks.push(performance.now());
      }, period);
    }, kTimerPeriodMs);
    await app.driver.wait(
      async () => (await app.driver.executeScript(() => window.__e2eTicks.length)) >= kTickCount,
      kTicksTimeoutMs,
      `${kTickCount} ticks of a ${kTimerPeriodMs} ms timer did not come while minimised`,
    );
    const ticks = await app.driver.executeScript(() => {
      clearInterval(window.__e2eTimer);
      return window.__e2eTicks;
    });
    const gaps = ticks.slice(1).map((tick, index) => tick - ticks[index]);
    assert.ok(median(gaps) < kThrottledGapMs / 2, `gaps between ticks: ${gaps.map(Math.round)}`);
  });

  test('a second start raises the running window and exits 0', async () => {
    const { app } = program;
    const windowId = await theMainWindow(app);
    if (await app.driver.executeScript(() => document.visibilityState) !== 'hidden') await minimise(app);
    const second = launchProgram({ home: app.dataDir });
    try {
      const result = await settleWithin(second.exited, kSecondStartTimeoutMs);
      assert.ok(result, 'the second start did not end');
      assert.equal(result.status, 0, `second start output: ${result.stdout} ${result.stderr}`);
    } finally {
      await second.stop();
    }
    await waitForVisibility(app, 'visible');
    assert.equal(processIsRunning(app.pid()), true);
    assert.deepEqual(await mainWindowIds(null), [windowId]);
    assert.deepEqual(await xdotool('getactivewindow'), [windowId]);
  });

  test('F10 reaches the page instead of opening the menu bar', async () => {
    const { app } = program;
    await app.driver.executeScript(() => {
      window.__e2eKeys = [];
      window.addEventListener('keydown', (event) => window.__e2eKeys.push(event.key));
    });
    await xdotool('windowactivate', '--sync', await theMainWindow(app));
    // An open menu would take the key after F10 for itself.
    await xdotool('key', '--clearmodifiers', 'F10', 'a');
    await app.driver.wait(
      async () => (await app.driver.executeScript(() => window.__e2eKeys.length)) >= 2,
      kKeysTimeoutMs,
      'the keys did not reach the page',
    );
    assert.deepEqual(await app.driver.executeScript(() => window.__e2eKeys), ['F10', 'a']);
  });
});
