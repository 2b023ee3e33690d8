// What jsdom lacks and the canvas engines use: element size observation, the
// matrix type React Flow reads transforms with, and pointer capture.

class ResizeObserverStub {
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element): void {
    this.callback(
      [{ target, contentRect: target.getBoundingClientRect() } as ResizeObserverEntry],
      this as unknown as ResizeObserver,
    );
  }
  unobserve(): void {}
  disconnect(): void {}
}

class DOMMatrixStub {
  m22 = 1;
  a = 1;
  d = 1;
  e = 0;
  f = 0;
  constructor(transform?: string) {
    const scale = /scale\(([-\d.e]+)\)/.exec(transform ?? '');
    if (scale?.[1] !== undefined) {
      this.m22 = Number(scale[1]);
      this.a = this.m22;
      this.d = this.m22;
    }
  }
}

/** The size the canvas elements report, as a laid-out page would; jsdom lays nothing out. */
export const STUB_CANVAS_SIZE = { width: 1000, height: 800 } as const;
const CANVAS_ELEMENTS = '.engine, .react-flow';

function canvasAwareBounds(this: Element): DOMRect {
  if (this.matches(CANVAS_ELEMENTS)) return new DOMRect(0, 0, STUB_CANVAS_SIZE.width, STUB_CANVAS_SIZE.height);
  return new DOMRect(0, 0, 0, 0);
}

/** Installs the stubs once per test file. */
export function installCanvasStubs(): void {
  globalThis.ResizeObserver ??= ResizeObserverStub as unknown as typeof ResizeObserver;
  (globalThis as { DOMMatrixReadOnly?: unknown }).DOMMatrixReadOnly ??= DOMMatrixStub;
  (globalThis as { DOMMatrix?: unknown }).DOMMatrix ??= DOMMatrixStub;
  Element.prototype.getBoundingClientRect = canvasAwareBounds;
  Element.prototype.setPointerCapture ??= () => undefined;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.hasPointerCapture ??= () => false;
}
