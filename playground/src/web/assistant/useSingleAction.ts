import { useCallback, useRef, useState } from 'react';

export interface SingleAction {
  /** True while an action runs; the screen disables its buttons. */
  readonly running: boolean;
  /** Runs the action unless one is already running; a second click never sends twice. */
  readonly run: (action: () => Promise<void>) => Promise<void>;
}

export function useSingleAction(): SingleAction {
  // The ref answers at once: two clicks in one frame come before the redraw that disables the buttons.
  const runningRef = useRef(false);
  const [running, setRunning] = useState(false);
  const run = useCallback(async (action: () => Promise<void>) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    try {
      await action();
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  }, []);
  return { running, run };
}
