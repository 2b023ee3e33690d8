// The search button of the window's bars; the search dialog gives the focus
// back to the button that opened it.

import { SearchMaterialButton } from '../../store/search';
import type { WorkspaceSearch } from './workspaceSearchSeam';

export function WindowSearchButton({ tooltip, search }: { readonly tooltip: string; readonly search: WorkspaceSearch }) {
  return <SearchMaterialButton tooltip={tooltip} buttonRef={search.buttonRef} onOpen={(trigger) => search.open('material', trigger)} />;
}
