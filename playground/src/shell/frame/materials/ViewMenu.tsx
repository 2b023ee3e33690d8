// A small menu behind a button for the material views: plain and checkable
// items, arrow keys among them, and Escape back to the button.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export interface ViewMenuItem {
  readonly key: string;
  readonly label: string;
  /** Present for a checkable item. */
  readonly checked?: boolean;
  /** A second, quieter text after the label. */
  readonly detail?: string;
  readonly onChoose: () => void;
}

export interface ViewMenuProps {
  readonly label: string;
  readonly items: readonly ViewMenuItem[];
}

export function ViewMenu({ label, items }: ViewMenuProps) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    if (open) itemRefs.current[0]?.focus();
  }, [open]);

  const close = () => {
    setOpen(false);
    buttonRef.current?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const focused = itemRefs.current.findIndex((element) => element === document.activeElement);
    const count = items.length;
    let next: number | undefined;
    if (event.key === 'ArrowDown') next = (focused + 1) % count;
    else if (event.key === 'ArrowUp') next = (focused - 1 + count) % count;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = count - 1;
    else if (event.key === 'Escape' || event.key === 'Tab') {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
      }
      close();
      return;
    }
    if (next === undefined) return;
    event.preventDefault();
    itemRefs.current[next]?.focus();
  };

  if (items.length === 0) return null;
  return (
    <div className="view-menu">
      <button ref={buttonRef} type="button" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label}
      </button>
      {open ? (
        <div role="menu" aria-label={label} className="view-menu-list floating-surface" onKeyDown={onKeyDown}>
          {items.map((item, index) => (
            <button
              key={item.key}
              ref={(element) => {
                itemRefs.current[index] = element;
              }}
              type="button"
              role={item.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
              aria-checked={item.checked}
              onClick={() => {
                close();
                item.onChoose();
              }}
            >
              {item.label}
              {item.detail === undefined ? null : <span className="view-menu-detail"> {item.detail}</span>}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
