// Keeps native code told where a Quick Capture made now should land, so the
// window opened by the global shortcut offers the board the user looks at.
// The view settles before it is reported: a pan or a burst of clicks sends
// one report, 90 ms after its last change.

import { useEffect, useRef } from 'react';
import type { CaptureTarget } from '../../../capture/captureMaterials';

export const TARGET_REPORT_DELAY_MS = 90;

/** Calls the listener after each change of something the destination depends on; answers the call that stops it. */
export type ChangeSource = (listener: () => void) => () => void;

export interface TargetReportHost {
  /** The destination the view suggests now, or nothing. */
  target(): CaptureTarget | undefined;
  /** Sends it; native code keeps the latest report. */
  report(target: CaptureTarget | undefined): Promise<unknown>;
  /**
   * What moves the destination outside the window's own state: the camera
   * (at rest, since the report waits for the view to settle anyway) and the
   * selection on the canvas.
   */
  readonly changes: readonly ChangeSource[];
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
  const stops = host.changes.map((source) => source(changed));
  return {
    changed,
    stop: () => {
      stopped = true;
      clearTimeout(timer);
      for (const stop of stops) stop();
    },
  };
}

/** Reports the destination whenever `view` (the screen, board, title and sections) or one of the host's change sources changes. */
export function useCaptureTargetReport(enabled: boolean, host: TargetReportHost, view: readonly unknown[]): void {
  const hostRef = useRef(host);
  hostRef.current = host;
  const reporterRef = useRef<TargetReporter | undefined>(undefined);
  useEffect(() => {
    if (!enabled) return undefined;
    const reporter = createTargetReporter({
      target: () => hostRef.current.target(),
      report: (target) => hostRef.current.report(target),
      changes: hostRef.current.changes,
    });
    reporterRef.current = reporter;
    return () => {
      reporter.stop();
      reporterRef.current = undefined;
    };
  }, [enabled]);
  useEffect(() => {
    reporterRef.current?.changed();
  }, view);
}
