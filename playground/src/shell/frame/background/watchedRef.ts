// A ref that tells its listeners when a different value is written into it.
// The canvas writes its selection into the window's refs each time it draws;
// the window must not redraw for that, yet what depends on the selection has
// to learn when it changed rather than whenever the canvas drew.

import { useState } from 'react';

export interface WatchedRef<T> {
  current: T;
  /** Calls the listener after each write of a value that differs from the one held; answers the call that stops it. */
  subscribe(listener: () => void): () => void;
}

export function createWatchedRef<T>(initial: T, same: (a: T, b: T) => boolean = Object.is): WatchedRef<T> {
  let held = initial;
  const listeners = new Set<() => void>();
  return {
    get current() {
      return held;
    },
    set current(value: T) {
      if (same(held, value)) return;
      held = value;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** One watched ref for the component's lifetime. */
export function useWatchedRef<T>(initial: T, same?: (a: T, b: T) => boolean): WatchedRef<T> {
  const [ref] = useState(() => createWatchedRef(initial, same));
  return ref;
}

export function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}
