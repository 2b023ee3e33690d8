// The React side of the studio's data: the flusher's state as a render value,
// and the flusher started for as long as the studio shows.

import { useEffect, useSyncExternalStore } from 'react';
import type { StudioData, StudioDataState } from './webClient';

export function useStudioData(data: StudioData): StudioDataState {
  useEffect(() => {
    data.start();
    return () => data.stop();
  }, [data]);
  return useSyncExternalStore(
    (listener) => data.subscribe(() => listener()),
    () => data.state,
  );
}
