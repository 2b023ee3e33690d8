/**
 * The rules of the single-choice list, apart from React and the DOM: which
 * option is active, what a key does, what typing finds, and where the list
 * goes on screen.
 */

export interface DropdownOption {
  readonly value: string;
  readonly label: string;
  readonly disabled?: boolean;
}

/** Letters typed less than this apart extend one search. */
export const TYPEAHEAD_WINDOW_MS = 700;

const LIST_MIN_WIDTH_PX = 168;
const LIST_MAX_HEIGHT_PX = 320;
const LIST_VIEWPORT_MARGIN_PX = 10;
const LIST_ROOM_MARGIN_PX = 16;
const LIST_BORDERS_PX = 2;
const LIST_GAP_PX = 6;

const NO_OPTION = -1;

function isEnabled(option: DropdownOption | undefined): boolean {
  return option !== undefined && option.disabled !== true;
}

export function firstEnabledIndex(options: readonly DropdownOption[]): number {
  return options.findIndex(isEnabled);
}

export function lastEnabledIndex(options: readonly DropdownOption[]): number {
  for (let index = options.length - 1; index >= 0; index -= 1) {
    if (isEnabled(options[index])) return index;
  }
  return NO_OPTION;
}

/**
 * One enabled option down (step 1) or up (step -1) from `from`, staying put at
 * either end. With no active option, down starts at the first and up at the last.
 */
export function stepEnabledIndex(options: readonly DropdownOption[], from: number, step: 1 | -1): number {
  if (from === NO_OPTION) return step === 1 ? firstEnabledIndex(options) : lastEnabledIndex(options);
  for (let index = from + step; index >= 0 && index < options.length; index += step) {
    if (isEnabled(options[index])) return index;
  }
  return from;
}

/** The option a list opens on: the selected one when enabled, else the first enabled one. */
export function defaultActiveIndex(options: readonly DropdownOption[], value: string): number {
  const selected = options.findIndex((option) => option.value === value);
  return isEnabled(options[selected]) ? selected : firstEnabledIndex(options);
}

export interface TypeaheadBuffer {
  readonly text: string;
  readonly timeMs: number;
}

export interface TypeaheadResult {
  readonly buffer: TypeaheadBuffer;
  /** The matching option, or -1 when none matches. */
  readonly index: number;
}

function startsWith(option: DropdownOption | undefined, text: string): boolean {
  return option !== undefined && isEnabled(option) && option.label.toLowerCase().startsWith(text);
}

function isOneRepeatedCharacter(text: string): boolean {
  const characters = [...text];
  return characters.every((character) => character === characters[0]);
}

/**
 * Adds one typed character to the search. Repeating one letter cycles through
 * the options that begin with it, starting after the active one; any other text
 * finds the first option that begins with all of it.
 */
export function typeaheadSearch(
  options: readonly DropdownOption[],
  previous: TypeaheadBuffer | null,
  character: string,
  nowMs: number,
  activeIndex: number,
): TypeaheadResult {
  const continues = previous !== null && nowMs - previous.timeMs < TYPEAHEAD_WINDOW_MS;
  const text = (continues ? previous.text : '') + character.toLowerCase();
  const buffer = { text, timeMs: nowMs };
  if (isOneRepeatedCharacter(text)) {
    const letter = [...text][0] ?? '';
    for (let offset = 1; offset <= options.length; offset += 1) {
      const index = (activeIndex + offset + options.length) % options.length;
      if (startsWith(options[index], letter)) return { buffer, index };
    }
    return { buffer, index: NO_OPTION };
  }
  return { buffer, index: options.findIndex((option) => startsWith(option, text)) };
}

export interface KeyPress {
  readonly key: string;
  readonly altKey: boolean;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly isComposing: boolean;
}

export type DropdownKeyAction =
  | { readonly kind: 'choose-and-leave' }
  | { readonly kind: 'close' }
  | { readonly kind: 'first' }
  | { readonly kind: 'last' }
  | { readonly kind: 'next' }
  | { readonly kind: 'previous' }
  | { readonly kind: 'choose-or-open' }
  | { readonly kind: 'typeahead'; readonly character: string };

/** What a key on the closed or open button does; null leaves the key alone. */
export function dropdownKeyAction(press: KeyPress, open: boolean): DropdownKeyAction | null {
  if (press.isComposing || press.ctrlKey || press.metaKey) return null;
  if (press.key === 'Tab') return open ? { kind: 'choose-and-leave' } : null;
  if (press.key === 'Escape') return open ? { kind: 'close' } : null;
  if (press.altKey && press.key !== 'ArrowDown') return null;
  switch (press.key) {
    case 'Home':
      return { kind: 'first' };
    case 'End':
      return { kind: 'last' };
    case 'ArrowDown':
      return { kind: 'next' };
    case 'ArrowUp':
      return { kind: 'previous' };
    case 'Enter':
    case ' ':
      return { kind: 'choose-or-open' };
    default:
      return [...press.key].length === 1 ? { kind: 'typeahead', character: press.key } : null;
  }
}

export interface Box {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export interface ListPlacement {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly maxHeight: number;
  readonly above: boolean;
}

/**
 * Where the open list goes, in the viewport's coordinates, or null when the
 * button cannot be seen and the list must close. `contentHeight` is the list's
 * full scroll height without its borders.
 */
export function listPlacement(
  button: Box,
  viewport: Box,
  contentHeight: number,
  side: 'bottom' | 'top',
): ListPlacement | null {
  const buttonHeight = button.bottom - button.top;
  if (buttonHeight <= 0 || button.bottom <= viewport.top || button.top >= viewport.bottom) return null;

  const viewportWidth = viewport.right - viewport.left;
  const width = Math.min(Math.max(button.right - button.left, LIST_MIN_WIDTH_PX), viewportWidth - 2 * LIST_VIEWPORT_MARGIN_PX);
  const left = Math.max(
    viewport.left + LIST_VIEWPORT_MARGIN_PX,
    Math.min(button.left, viewport.right - LIST_VIEWPORT_MARGIN_PX - width),
  );

  const roomAbove = button.top - viewport.top - LIST_ROOM_MARGIN_PX;
  const roomBelow = viewport.bottom - button.bottom - LIST_ROOM_MARGIN_PX;
  const neededHeight = Math.min(LIST_MAX_HEIGHT_PX, contentHeight + LIST_BORDERS_PX);
  const above =
    side === 'top'
      ? roomAbove >= neededHeight || roomAbove > roomBelow
      : roomBelow < neededHeight && roomAbove > roomBelow;
  const maxHeight = Math.max(0, Math.min(above ? roomAbove : roomBelow, LIST_MAX_HEIGHT_PX));
  const drawnHeight = Math.min(neededHeight, maxHeight);
  const top = above ? button.top - LIST_GAP_PX - drawnHeight : button.bottom + LIST_GAP_PX;
  return { left, top, width, maxHeight, above };
}

/** The list's scroll position that shows the whole active option, moving as little as possible. */
export function scrollTopToReveal(scrollTop: number, viewHeight: number, itemTop: number, itemHeight: number): number {
  if (itemTop < scrollTop) return itemTop;
  if (itemTop + itemHeight > scrollTop + viewHeight) return itemTop + itemHeight - viewHeight;
  return scrollTop;
}
