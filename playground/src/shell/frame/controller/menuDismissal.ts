// The workspace menu closes at a press anywhere but on what anchors a menu:
// its button, or a menu opened from it, which answer the press themselves.

export function pressClosesMenu(menuOpen: boolean, target: EventTarget | null): boolean {
  return menuOpen && !(target instanceof Element && target.closest('[data-menu-anchor]'));
}
