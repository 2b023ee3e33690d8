// The window's root element, which holds the canvas and every layer over
// it; a press outside the workspace menu closes the menu.

import type { ReactNode, RefObject } from 'react';
import { pressClosesMenu } from './controller/menuDismissal';
import type { ScreenController } from './controller/screenController';

export function WindowShell({
  shellRef,
  searchVersion,
  menuOpen,
  views,
  children,
}: {
  readonly shellRef: RefObject<HTMLDivElement | null>;
  readonly searchVersion: number;
  readonly menuOpen: boolean;
  readonly views: ScreenController;
  readonly children: ReactNode;
}) {
  return (
    <div
      className="app-shell board-shell"
      ref={shellRef}
      data-search-version={searchVersion}
      onPointerDownCapture={(event) => {
        if (pressClosesMenu(menuOpen, event.target)) views.setMenuOpen(false);
      }}
    >
      {children}
    </div>
  );
}
