// The frame of the board appearance popover; the workspace window fills it
// with the controls for the shown board.

import { useEffect, useRef, type ReactNode } from 'react';
import './boardPath.css';

export const APPEARANCE_POPOVER_TITLE = 'Board appearance';

export interface AppearancePopoverProps {
  readonly children: ReactNode;
  readonly close: () => void;
}

export function AppearancePopover({ children, close }: AppearancePopoverProps) {
  const popoverRef = useRef<HTMLElement>(null);
  useEffect(() => {
    popoverRef.current?.focus({ preventScroll: true });
  }, []);
  return (
    <section
      ref={popoverRef}
      className="board-appearance-popover floating-surface"
      role="dialog"
      aria-label={APPEARANCE_POPOVER_TITLE}
      tabIndex={-1}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        // Escape here closes the popover and nothing behind it.
        event.preventDefault();
        event.stopPropagation();
        event.nativeEvent.stopImmediatePropagation();
        close();
      }}
    >
      <header className="board-appearance-header">
        <h2>{APPEARANCE_POPOVER_TITLE}</h2>
        <button type="button" aria-label="Close board appearance" onClick={close}>
          ×
        </button>
      </header>
      {children}
    </section>
  );
}
