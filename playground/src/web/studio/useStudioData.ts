// The React side of the studio's data: a flusher opened and started for as
// long as the studio shows, and its state as a render value. The flusher is
// made inside the effect, so that an effect run twice (as React's strict mode
// does while developing) stops one flusher and starts a fresh one rather than
// restarting a stopped one.

import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import type { StudioData, StudioDataState } from './webClient';

const NOT_OPENED: StudioDataState = { document: null, revision: 0, pending: [], failed: [], unavailable: false, notice: '', signedOut: false };

export function useStudioData(open: () => StudioData): { readonly data: StudioData | undefined; readonly state: StudioDataState } {
  const [data, setData] = useState<StudioData | undefined>(undefined);
  useEffect(() => {
    const opened = open();
    setData(opened);
    opened.start();
    return () => opened.stop();
  }, [open]);
  const subscribe = useCallback((listener: () => void) => (data === undefined ? () => undefined : data.subscribe(() => listener())), [data]);
  const state = useSyncExternalStore(subscribe, () => data?.state ?? NOT_OPENED);
  return { data, state };
}
