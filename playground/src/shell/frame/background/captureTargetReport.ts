// Keeps native code told where a Quick Capture made now should land, so the
// window opened by the global shortcut offers the board the user looks at.
// The view settles before it is reported: a pan or a burst of clicks sends
// one report, 90 ms after its last change.

import { useEffect, useRef } from 'react';
import type { CaptureTarget } from '../../../capture/captureMaterials';

export const TARGET_REPORT_DELAY_MS = 90;

export interface TargetReportHost {
  /** The destination the view suggests now, or nothing. */
  target(): CaptureTarget | undefined;
  /** Sends it; native code keeps the latest report. */
  report(target: CaptureTarget | undefined): Promise<unknown>;
  /** Calls the listener on every camera change; answers the function that stops it. */
  subscribeCamera(listener: () => void): () => void;
}

export interface TargetReporter {
  /** The view changed: report it once it has settled. */
  changed(): void;
  stop(): void;
}

export function createTargetReporter(host: TargetReportHost): TargetReporter {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  const send = () => {
    timer = undefined;
    // A failed report leaves native code with the previous one, which is all a retry could do.
    host.report(host.target()).catch(() => undefined);
  };
  const changed = () => {
    if (stopped) return;
    clearTimeout(timer);
    timer = setTimeout(send, TARGET_REPORT_DELAY_MS);
  };
  const stopCamera = host.subscribeCamera(changed);
  return {
    changed,
    stop: () => {
      stopped = true;
      clearTimeout(timer);
      stopCamera();
    },
  };
}

// The selection lives inside the canvas; it changes only through the
// pointer and the keys, so each of those restarts the settling time.
const SELECTION_INPUT_EVENTS = ['pointerup', 'keyup'] as const;

/** Reports the destination whenever `view` (the screen, board, title and sections) or the camera or selection changes. */
export function useCaptureTargetReport(enabled: boolean, host: TargetReportHost, view: readonly unknown[]): void {
  const hostRef = useRef(host);
  hostRef.current = host;
  const reporterRef = useRef<TargetReporter | undefined>(undefined);
  useEffect(() => {
    if (!enabled) return undefined;
    const reporter = createTargetReporter({
      target: () => hostRef.current.target(),
      report: (target) => hostRef.current.report(target),
      subscribeCamera: (listener) => hostRef.current.subscribeCamera(listener),
    });
    reporterRef.current = reporter;
    for (const event of SELECTION_INPUT_EVENTS) window.addEventListener(event, reporter.changed);
    return () => {
      for (const event of SELECTION_INPUT_EVENTS) window.removeEventListener(event, reporter.changed);
      reporter.stop();
      reporterRef.current = undefined;
    };
  }, [enabled]);
  useEffect(() => {
    reporterRef.current?.changed();
  }, view);
}
