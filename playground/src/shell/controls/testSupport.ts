/**
 * Stand-ins for the browser behaviour that jsdom lacks and the controls rely
 * on: modal dialogs, Escape cancelling the top dialog, pointer capture and
 * layout boxes. For tests only.
 */
import { fireEvent } from '@testing-library/react';

export function installDialogSupport(): void {
  const prototype = HTMLDialogElement.prototype;
  if (typeof prototype.showModal !== 'function') {
    prototype.showModal = function showModal(this: HTMLDialogElement) {
      this.open = true;
    };
  }
  if (typeof prototype.close !== 'function') {
    prototype.close = function close(this: HTMLDialogElement) {
      this.open = false;
    };
  }
}

export function installPointerCaptureSupport(): void {
  const prototype = Element.prototype;
  if (typeof prototype.setPointerCapture !== 'function') prototype.setPointerCapture = () => {};
  if (typeof prototype.releasePointerCapture !== 'function') prototype.releasePointerCapture = () => {};
}

/**
 * Presses Escape as a browser would: the key goes to the focused element first,
 * and only when no handler took it does the top modal dialog get its cancel.
 */
export function pressEscape(target: Element = document.activeElement ?? document.body): void {
  const keyWasLeftAlone = fireEvent.keyDown(target, { key: 'Escape' });
  const dialogs = document.querySelectorAll('dialog[open]');
  const topDialog = dialogs.item(dialogs.length - 1);
  if (!keyWasLeftAlone || topDialog === null) return;
  const cancel = new Event('cancel', { cancelable: true });
  if (fireEvent(topDialog, cancel)) (topDialog as HTMLDialogElement).close();
}

export interface LayoutBox {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

/** Gives every element the box that `boxOf` picks for it and the page a viewport. */
export function installLayout(boxOf: (element: Element) => LayoutBox | null, viewport = { width: 1024, height: 768 }): () => void {
  const prototype = Element.prototype;
  const originalRect = Object.getOwnPropertyDescriptor(prototype, 'getBoundingClientRect');
  prototype.getBoundingClientRect = function getBoundingClientRect(this: Element) {
    const box = boxOf(this) ?? { left: 0, top: 0, width: 0, height: 0 };
    return DOMRect.fromRect({ x: box.left, y: box.top, width: box.width, height: box.height });
  };
  const root = document.documentElement;
  Object.defineProperty(root, 'clientWidth', { configurable: true, value: viewport.width });
  Object.defineProperty(root, 'clientHeight', { configurable: true, value: viewport.height });
  return () => {
    if (originalRect) Object.defineProperty(prototype, 'getBoundingClientRect', originalRect);
    Reflect.deleteProperty(root, 'clientWidth');
    Reflect.deleteProperty(root, 'clientHeight');
  };
}
