// The small pop-up menu of the media tools: a toolbar button, its items and
// labelled groups of items, worked from the keyboard as a menu is (arrows
// wrap, Home and End, Escape back to the button) and closed by a press or
// focus anywhere else.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

export interface MediaActionItem {
  readonly key: string;
  readonly label: string;
  readonly icon?: ReactNode;
  /** A second, quieter text after the label. */
  readonly detail?: string;
  /** Present for a checkable item. */
  readonly checked?: boolean;
  readonly disabled?: boolean;
  readonly onChoose: () => void;
}

export interface MediaActionGroup {
  readonly label: string;
  readonly items: readonly MediaActionItem[];
}

export interface MediaActionMenuProps {
  /** The button's accessible name and tooltip. */
  readonly label: string;
  readonly icon?: ReactNode;
  readonly items: readonly MediaActionItem[];
  readonly groups?: readonly MediaActionGroup[];
}

/** A failure text as the media tools show it: without the "Error:" that some layers put before it. */
export function mediaFailureText(text: string): string {
  return text.trim().replace(/^error:/i, '').trim();
}

const DEFAULT_ICON = '⋯';

export function MediaActionMenu({ label, icon = DEFAULT_ICON, items, groups = [] }: MediaActionMenuProps) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const entries = [...items, ...groups.flatMap((group) => group.items)];

  const menuItems = () => Array.from(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role^="menuitem"]:not(:disabled)') ?? []);

  useEffect(() => {
    if (!open) return undefined;
    menuItems()[0]?.focus();
    const pressOutside = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target !== null && (menuRef.current?.contains(target) === true || buttonRef.current?.contains(target) === true)) return;
      setOpen(false);
    };
    window.addEventListener('pointerdown', pressOutside, true);
    return () => window.removeEventListener('pointerdown', pressOutside, true);
  }, [open]);

  const closeToButton = () => {
    setOpen(false);
    buttonRef.current?.focus();
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const list = menuItems();
    if (list.length === 0) return;
    const at = list.findIndex((element) => element === document.activeElement);
    let next: number | undefined;
    if (event.key === 'ArrowDown') next = (at + 1) % list.length;
    else if (event.key === 'ArrowUp') next = at <= 0 ? list.length - 1 : at - 1;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = list.length - 1;
    else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeToButton();
      return;
    }
    if (next === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    list[next]?.focus();
  };

  const entry = (item: MediaActionItem) => (
    <button
      key={item.key}
      type="button"
      role={item.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
      aria-checked={item.checked}
      disabled={item.disabled === true}
      onClick={() => {
        closeToButton();
        item.onChoose();
      }}
    >
      {item.icon === undefined ? null : <span className="media-action-icon" aria-hidden="true">{item.icon}</span>}
      <span className="media-action-label">{item.label}</span>
      {item.detail === undefined ? null : <span className="media-action-detail">{item.detail}</span>}
    </button>
  );

  if (entries.length === 0) return null;
  return (
    <div className="media-action-menu">
      <button
        ref={buttonRef}
        type="button"
        className="media-action-button"
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key !== 'ArrowDown' || open) return;
          event.preventDefault();
          setOpen(true);
        }}
      >
        <span aria-hidden="true">{icon}</span>
      </button>
      {open ? (
        <div
          ref={menuRef}
          role="menu"
          aria-label={label}
          className="media-action-list floating-surface"
          onKeyDown={onMenuKey}
          onBlur={(event) => {
            // Focus lost to nothing is left to the press handler: an engine that does not focus pressed buttons blurs before the click lands.
            const next = event.relatedTarget as Node | null;
            if (next === null || menuRef.current?.contains(next) === true || next === buttonRef.current) return;
            setOpen(false);
          }}
        >
          {items.map(entry)}
          {groups.map((group) => (
            <div key={group.label} role="group" aria-label={group.label} className="media-action-group">
              <p className="media-action-group-label" aria-hidden="true">
                {group.label}
              </p>
              {group.items.map(entry)}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
