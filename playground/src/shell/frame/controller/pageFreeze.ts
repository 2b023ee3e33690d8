// The page made inert, and usable again: closing freezes it for good, while
// the save of a synced projection freezes it only for as long as it runs and
// then gives the focus back to where it was, when it fell to the page.

export class PageFreeze {
  private focusedBefore: Element | null = null;

  constructor(
    /** What freezing makes inert, when it is on the page. */
    private readonly root: () => HTMLElement | null | undefined,
    private readonly closing: () => boolean,
  ) {}

  setFrozen = (frozen: boolean): void => {
    const root = this.root();
    if (root) root.inert = frozen;
  };

  forSyncedSave = (frozen: boolean): void => {
    if (!frozen && this.closing()) return;
    const page = window.document;
    if (frozen) this.focusedBefore = page.activeElement;
    this.setFrozen(frozen);
    if (frozen) return;
    const focused = this.focusedBefore;
    this.focusedBefore = null;
    if (page.activeElement === page.body && focused instanceof HTMLElement) focused.focus();
  };
}
