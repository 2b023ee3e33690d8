// The live camera of the shown board, held outside React state. A pan or an
// eased zoom changes it at every animation frame; holding it here lets only
// what draws the camera follow each step, while the window around the canvas
// reads it when it needs it (saving, placing new material) and never redraws
// for it.

import type { BoardView } from '../model/document';

/** What a reader of the camera gets: the view now, and a call at every change. */
export interface CameraSource {
  get(): BoardView;
  /**
   * The view as it last came to rest: while an eased zoom runs, the view it
   * began from. What cards show for the zoom follows this one, so that they
   * change their look once when the zoom settles rather than at the frames in
   * between, where each change would redraw every card in the middle of the ease.
   */
  rested(): BoardView;
  /** Calls the listener after every change of the view; answers the call that stops it. */
  subscribe(listener: () => void): () => void;
  /**
   * Calls the listener after every change of the rested view. Kept apart from
   * the view's listeners: the end of an ease changes the rested view alone,
   * and a view listener called then would take the view for changed.
   */
  subscribeRested(listener: () => void): () => void;
}

export interface CameraStore extends CameraSource {
  /** Replaces the view; a view equal to the current one changes nothing and calls no listener. */
  set(view: BoardView): void;
  /** Marks an eased zoom begun or ended; its end calls the rested view's listeners, since the rested view is now the current one. */
  setEasing(easing: boolean): void;
}

export function sameView(a: BoardView, b: BoardView): boolean {
  return a.x === b.x && a.y === b.y && a.zoom === b.zoom;
}

/** Whether an eased zoom has moved the view away from where it last rested. */
export function easingAway(camera: CameraSource): boolean {
  return !sameView(camera.rested(), camera.get());
}

/** Calls the listener after every change of the view or of the rested view; answers the call that stops both. */
export function subscribeViewAndRest(camera: CameraSource, listener: () => void): () => void {
  const stopView = camera.subscribe(listener);
  const stopRested = camera.subscribeRested(listener);
  return () => {
    stopView();
    stopRested();
  };
}

export function createCameraStore(initial: BoardView): CameraStore {
  let current = initial;
  // The view the running ease began from; none while the camera is at rest.
  let easedFrom: BoardView | undefined;
  const viewListeners = new Set<() => void>();
  const restedListeners = new Set<() => void>();
  const notify = (listeners: ReadonlySet<() => void>) => {
    for (const listener of [...listeners]) listener();
  };
  const listen = (listeners: Set<() => void>, listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  return {
    get: () => current,
    rested: () => easedFrom ?? current,
    set: (view) => {
      if (sameView(view, current)) return;
      current = view;
      notify(viewListeners);
      if (easedFrom === undefined) notify(restedListeners);
    },
    setEasing: (easing) => {
      if (easing === (easedFrom !== undefined)) return;
      const settledFrom = easedFrom;
      easedFrom = easing ? current : undefined;
      if (settledFrom !== undefined && !sameView(settledFrom, current)) notify(restedListeners);
    },
    subscribe: (listener) => listen(viewListeners, listener),
    subscribeRested: (listener) => listen(restedListeners, listener),
  };
}
