import { Search } from 'lucide-react';
import type { Ref } from 'react';

const ICON_SIZE_PX = 16;

/** The button that opens the workspace search in its material scope, itself getting the focus back. */
export function SearchMaterialButton({
  tooltip,
  buttonRef,
  onOpen,
}: {
  readonly tooltip: string;
  readonly buttonRef?: Ref<HTMLButtonElement>;
  readonly onOpen: (trigger: HTMLElement) => void;
}) {
  return (
    <button
      ref={buttonRef}
      type="button"
      className="search-material-button"
      aria-label="Search material"
      title={tooltip}
      onClick={(event) => onOpen(event.currentTarget)}
    >
      <Search size={ICON_SIZE_PX} aria-hidden="true" />
    </button>
  );
}
