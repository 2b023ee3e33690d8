/**
 * Keeps Tab and Shift-Tab inside a modal dialog. The browser moves the focus
 * through the whole page, so the dialog steps in only at its two ends: from the
 * last control (or the dialog itself) forward to the first, and from the first
 * (or the dialog itself) back to the last.
 */

const FOCUSABLE_SELECTOR = [
  'button',
  'a[href]',
  'input:not([type="hidden"])',
  'select',
  'textarea',
  'summary',
  '[tabindex]',
  '[contenteditable]',
].join(', ');

/**
 * Where Tab should send the focus, or null to let the browser move it. `items`
 * are the dialog's tabbable elements in document order.
 */
export function tabTrapTarget<T>(items: readonly T[], active: T | null, container: T, backwards: boolean): T | null {
  const first = items[0];
  const last = items[items.length - 1];
  if (first === undefined || last === undefined) return null;
  const onContainer = active === container;
  if (backwards) return onContainer || active === first ? last : null;
  return onContainer || active === last ? first : null;
}

function isEditable(element: HTMLElement): boolean {
  return element.matches('[contenteditable]:not([contenteditable="false"])');
}

// Editable text has a tab index of -1 in some engines although Tab reaches it,
// so it counts unless an explicit tab index says otherwise.
function isInTabOrder(element: HTMLElement): boolean {
  if (element.hasAttribute('tabindex')) return element.tabIndex >= 0;
  return element.tabIndex >= 0 || isEditable(element);
}

function isDrawn(element: HTMLElement): boolean {
  if (typeof element.checkVisibility === 'function') {
    return element.checkVisibility({ visibilityProperty: true });
  }
  for (let node: Element | null = element; node !== null; node = node.parentElement) {
    if (getComputedStyle(node).display === 'none') return false;
  }
  return getComputedStyle(element).visibility === 'visible';
}

function isTabbable(element: HTMLElement): boolean {
  return (
    isInTabOrder(element) &&
    !element.matches(':disabled') &&
    element.closest('[inert]') === null &&
    isDrawn(element)
  );
}

/** The elements inside `container` that Tab can reach, in document order. */
export function tabbableElements(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter(isTabbable);
}
