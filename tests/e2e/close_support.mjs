// Pages that cannot or will not answer a close, for the close tests.
import assert from 'node:assert/strict';
import { quietWorkspace, waitForExit, webProcessPids } from './harness.mjs';

export const kCloseEvent = 'workspace-close-requested';
export const kExitTimeoutMs = 60000;
// The time a silent page gets to answer, shortened for these tests.
export const kShortAnswerBoundMs = 300;

export function shortBoundEnv(boundMs = kShortAnswerBoundMs) {
  return { MIVORA_CLOSE_ANSWER_MS: String(boundMs) };
}

// Runs in the page: subscribes to the close event with a handler that does
// nothing, or that never returns.
function listenForeverScript(event, hang) {
  const done = arguments[arguments.length - 1];
  const handler = window.__mivoraBridge.transformCallback(() => {
    while (hang) { /* a page stuck in its listener */ }
  });
  window.__mivoraBridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler }).then(
    () => done({ ok: true }),
    (reason) => done({ ok: false, error: String(reason) }),
  );
}

// The workspace page answers close requests itself, so the window first moves
// to a page without the workspace frame. Answers the stored revision.
export async function leaveWorkspaceFrame(app) {
  return quietWorkspace(app);
}

export async function listenWithoutAnswering(app, { hang }) {
  const revision = await leaveWorkspaceFrame(app);
  const answer = await app.driver.executeAsyncScript(listenForeverScript, kCloseEvent, hang);
  assert.equal(answer.ok, true, answer.error);
  return revision;
}

export async function killWebProcess(app) {
  const pids = webProcessPids(app.pid());
  assert.equal(pids.length, 1, `web processes: ${pids}`);
  process.kill(pids[0], 'SIGKILL');
  assert.equal(await waitForExit(pids[0], kExitTimeoutMs), true, 'the web process survived');
}

export async function assertExits(app) {
  assert.equal(await waitForExit(app.pid(), kExitTimeoutMs), true, `process ${app.pid()} still runs`);
}
