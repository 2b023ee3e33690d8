// Once the close protocol has made the page inert, no new native work may
// start: it could change or save the document after the final save.
//
// How the workspace frame uses this gate:
// - its close handler calls `beginClosing()` when it freezes the page, and
//   `endClosing()` when the save or the native close fails and the page
//   becomes usable again;
// - its native-work guard raises its in-flight count, waits for a pending
//   synced save, and only then runs the task through `startNativeWork`, so a
//   close begun during that wait still refuses the task;
// - its save trigger and its background flows (sync cycle, transcription
//   results) check `isClosing()` before they start.
// The close protocol's own calls (the final save, `close_workspace`, the
// update install and its cancellation) go straight to the call layer: they
// are the work that closing consists of.

export const kClosingRefusalText = 'Mivora is closing the workspace.';

let closing = false;

export function beginClosing(): void {
  closing = true;
}

export function endClosing(): void {
  closing = false;
}

export function isClosing(): boolean {
  return closing;
}

/** Runs a task that calls native code, or refuses it once closing has begun. */
export function startNativeWork<Result>(task: () => Promise<Result>): Promise<Result> {
  if (closing) return Promise.reject(new Error(kClosingRefusalText));
  try {
    return task();
  } catch (failure) {
    return Promise.reject(failure);
  }
}
