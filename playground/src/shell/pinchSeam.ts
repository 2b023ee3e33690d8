// Where the desktop shell hands the page a touchpad pinch. WebKitGTK does not
// turn a pinch into the Ctrl+wheel events a browser sends, so the shell reads
// the gesture and calls this entry with its centre and the wheel deltas it
// stands for; the entry dispatches them as a browser would, so the board
// camera zooms through its one wheel path.

export const PAGE_PINCH_ENTRY = '__mivoraPinch';

type PinchEntry = (clientX: number, clientY: number, wheelDeltas: readonly number[]) => void;

declare global {
  interface Window {
    [PAGE_PINCH_ENTRY]?: PinchEntry;
  }
}

/** The wheel event a trackpad pinch arrives as in a browser: Ctrl set by the system, pixel deltas, no horizontal delta. */
export function pinchWheelEvent(clientX: number, clientY: number, deltaY: number): WheelEvent {
  return new WheelEvent('wheel', {
    bubbles: true,
    cancelable: true,
    composed: true,
    ctrlKey: true,
    deltaMode: WheelEvent.DOM_DELTA_PIXEL,
    deltaX: 0,
    deltaY,
    clientX,
    clientY,
  });
}

/** Installs the entry on the page; returns the function that removes it. */
export function installPinchSeam(page: Window): () => void {
  const entry: PinchEntry = (clientX, clientY, wheelDeltas) => {
    if (!Number.isFinite(clientX) || !Number.isFinite(clientY) || !Array.isArray(wheelDeltas)) return;
    const target = page.document.elementFromPoint(clientX, clientY);
    if (target === null) return;
    for (const deltaY of wheelDeltas) {
      if (Number.isFinite(deltaY)) target.dispatchEvent(pinchWheelEvent(clientX, clientY, deltaY));
    }
  };
  page[PAGE_PINCH_ENTRY] = entry;
  return () => {
    if (page[PAGE_PINCH_ENTRY] === entry) delete page[PAGE_PINCH_ENTRY];
  };
}
