// A close or exit that no page can answer must still end the program.
import { describe, test } from 'node:test';
import {
  assertExits, kExitTimeoutMs, killWebProcess, leaveWorkspaceFrame, listenWithoutAnswering, shortBoundEnv,
} from './close_support.mjs';
import { settleWithin, startProgram, waitForManagedWindow, xdotool } from './harness.mjs';

const kTriggerSettleMs = 2000;
const kMainWindowTitle = 'Dovanel';

// The page may be gone or hung when the request is made, so nothing waits for
// its answer.
const kTriggers = {
  'a close request': (app) => settleWithin(app.invoke('automation_request_close').catch(() => {}), kTriggerSettleMs),
  'Ctrl+W': async (app) => {
    // A loaded window manager may take a while to take the window on.
    const windowId = await waitForManagedWindow(app.pid(), kMainWindowTitle, kExitTimeoutMs);
    // Null only once the program has ended, which is what the case asks.
    if (windowId === null) return;
    await xdotool('windowactivate', '--sync', windowId);
    await xdotool('key', '--clearmodifiers', 'ctrl+w');
  },
  SIGTERM: (app) => process.kill(app.pid(), 'SIGTERM'),
};

const kPages = {
  'nobody listens': (app) => leaveWorkspaceFrame(app),
  'the page ignores it': (app) => listenWithoutAnswering(app, { hang: false }),
  'the page hangs in its listener': (app) => listenWithoutAnswering(app, { hang: true }),
  'the web process was killed': async (app) => {
    await listenWithoutAnswering(app, { hang: false });
    await killWebProcess(app);
  },
};

describe('a close or exit the page cannot answer still ends the program', () => {
  const cases = [
    ['nobody listens', 'a close request'],
    ['the page ignores it', 'SIGTERM'],
    ['the page hangs in its listener', 'a close request'],
    ['the web process was killed', 'Ctrl+W'],
    ['the web process was killed', 'SIGTERM'],
  ];
  for (const [page, trigger] of cases) {
    test(`${page}, ${trigger}`, async () => {
      const app = await startProgram({ env: shortBoundEnv() });
      try {
        await kPages[page](app);
        await kTriggers[trigger](app);
        await assertExits(app);
      } finally {
        await app.stop();
      }
    });
  }
});
