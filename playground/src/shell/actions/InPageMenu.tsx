// An in-page menu drawn from its entry list: placed and height-limited in the
// window, focus on its opening item, arrow keys among the enabled items, and
// Escape or Tab back to the button that opened it.

import { useEffect, useRef, type KeyboardEvent } from 'react';
import { type MenuAction, type MenuEntry, type MenuPlacement, menuKeyOutcome, menuMaxHeight } from './menus';
import './actions.css';

export interface InPageMenuProps {
  /** "Workspace options", "Board options" or "Board context menu". */
  readonly label: string;
  readonly entries: readonly MenuEntry[];
  readonly placement: MenuPlacement;
  /** The workspace menu closes and returns the focus before its item acts; the others act first. */
  readonly workspace?: boolean;
  readonly onAction: (action: MenuAction) => void;
  /** Closes the menu and focuses the button that opened it. */
  readonly onClose: () => void;
  /** Escape or Tab, where they return the focus elsewhere than closing after an item does; `onClose` otherwise. */
  readonly onDismiss?: () => void;
}

function openingIndex(entries: readonly MenuEntry[]): number {
  const marked = entries.findIndex((entry) => entry.kind === 'item' && entry.enabled && entry.focusOnOpen === true);
  if (marked >= 0) return marked;
  return entries.findIndex((entry) => entry.kind === 'item' && entry.enabled);
}

export function InPageMenu({ label, entries, placement, workspace = false, onAction, onClose, onDismiss }: InPageMenuProps) {
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    itemRefs.current[openingIndex(entries)]?.focus();
    // Only the opening places the focus; later renders leave it where the user moved it.
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const focused = itemRefs.current.findIndex((element) => element !== null && element === document.activeElement);
    const outcome = menuKeyOutcome(entries, focused, event.key);
    if (outcome.type === 'none') return;
    if (outcome.type === 'close') {
      if (outcome.preventDefault) event.preventDefault();
      (onDismiss ?? onClose)();
      return;
    }
    event.preventDefault();
    itemRefs.current[outcome.index]?.focus();
  };

  const choose = (action: MenuAction) => {
    if (workspace) {
      onClose();
      onAction(action);
      return;
    }
    onAction(action);
    onClose();
  };

  return (
    <div
      role="menu"
      aria-label={label}
      className={workspace ? 'context-menu floating-surface workspace-menu' : 'context-menu floating-surface'}
      style={{ left: placement.x, top: placement.y, maxHeight: menuMaxHeight(placement.y, window.innerHeight) }}
      onKeyDown={onKeyDown}
    >
      {entries.map((entry, index) =>
        entry.kind === 'separator' ? (
          <div key={`separator-${index}`} role="separator" className="context-menu-separator" />
        ) : (
          <button
            key={entry.action}
            ref={(element) => {
              itemRefs.current[index] = element;
            }}
            type="button"
            role="menuitem"
            disabled={!entry.enabled}
            onClick={() => choose(entry.action)}
          >
            <span className="context-menu-label">{entry.label}</span>
            {entry.badge === undefined ? null : <span className="context-menu-badge">{entry.badge}</span>}
            {entry.srMark === undefined ? null : <span className="visually-hidden">{entry.srMark}</span>}
            {entry.keyHint === undefined ? null : <kbd className="context-menu-key">{entry.keyHint}</kbd>}
          </button>
        ),
      )}
    </div>
  );
}
