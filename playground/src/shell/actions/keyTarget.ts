// Reads a browser key event into the plain description the window's key rules
// take, so the rules themselves never look at the page.

import type { KeyPress, KeyTarget, KeyTargetKind } from './windowKeys';

export interface KeyTargetSelectors {
  /** The button that opens the workspace menu. */
  readonly menuButton: string;
  readonly canvas: string;
}

export const DEFAULT_KEY_TARGET_SELECTORS: KeyTargetSelectors = {
  menuButton: '[data-menu-anchor] > button[aria-haspopup="menu"]',
  canvas: '.board-canvas',
};

const DIALOG_SELECTOR = 'dialog, [role="dialog"], [role="alertdialog"]';
const MENU_SELECTOR = '[role="menu"]';
const EDITABLE_SELECTOR = '[contenteditable]:not([contenteditable="false"])';
/** Inputs that take no typed text: keys on them act like keys on a button or nothing. */
const BUTTON_INPUT_TYPES = new Set(['button', 'submit', 'reset', 'image']);
const NON_TEXT_INPUT_TYPES = new Set(['checkbox', 'radio', 'range', 'color', 'file', 'hidden']);

function inputKind(input: HTMLInputElement): KeyTargetKind {
  const type = input.type.toLowerCase();
  if (BUTTON_INPUT_TYPES.has(type)) return 'button';
  if (NON_TEXT_INPUT_TYPES.has(type)) return 'other';
  return 'textField';
}

function elementKind(element: Element, body: Element | null): KeyTargetKind {
  if (element === body) return 'body';
  if (element instanceof HTMLInputElement) return inputKind(element);
  if (element instanceof HTMLTextAreaElement) return 'textField';
  if (element instanceof HTMLSelectElement) return 'select';
  if (element.closest(EDITABLE_SELECTOR) !== null) return 'editableText';
  if (element.closest('button') !== null) return 'button';
  if (element.closest('a[href]') !== null) return 'link';
  return 'other';
}

export function describeKeyTarget(
  target: EventTarget | null,
  selectors: KeyTargetSelectors = DEFAULT_KEY_TARGET_SELECTORS,
): KeyTarget {
  if (!(target instanceof Element)) {
    return { kind: 'body', inDialog: false, inMenu: false, isMenuButton: false, inCanvas: false };
  }
  return {
    kind: elementKind(target, target.ownerDocument.body),
    inDialog: target.closest(DIALOG_SELECTOR) !== null,
    inMenu: target.closest(MENU_SELECTOR) !== null,
    isMenuButton: target.matches(selectors.menuButton),
    inCanvas: target.closest(selectors.canvas) !== null,
  };
}

export function describeKeyPress(event: KeyboardEvent, selectors?: KeyTargetSelectors): KeyPress {
  return {
    key: event.key,
    code: event.code,
    metaKey: event.metaKey,
    ctrlKey: event.ctrlKey,
    shiftKey: event.shiftKey,
    altKey: event.altKey,
    repeat: event.repeat,
    // Some engines only flag composition through the "Process" key of the input method.
    isComposing: event.isComposing || event.key === 'Process',
    defaultPrevented: event.defaultPrevented,
    target: describeKeyTarget(event.target, selectors),
  };
}
