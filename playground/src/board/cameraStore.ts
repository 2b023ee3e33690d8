// The live camera of the shown board, held outside React state. A pan or an
// eased zoom changes it at every animation frame; holding it here lets only
// what draws the camera follow each step, while the window around the canvas
// reads it when it needs it (saving, placing new material) and never redraws
// for it.

import type { BoardView } from '../model/document';

/** What a reader of the camera gets: the view now, and a call at every change. */
export interface CameraSource {
  get(): BoardView;
  /** Calls the listener after every change; answers the call that stops it. */
  subscribe(listener: () => void): () => void;
}

export interface CameraStore extends CameraSource {
  /** Replaces the view; a view equal to the current one changes nothing and calls no listener. */
  set(view: BoardView): void;
}

export function sameView(a: BoardView, b: BoardView): boolean {
  return a.x === b.x && a.y === b.y && a.zoom === b.zoom;
}

export function createCameraStore(initial: BoardView): CameraStore {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set: (view) => {
      if (sameView(view, current)) return;
      current = view;
      for (const listener of [...listeners]) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
