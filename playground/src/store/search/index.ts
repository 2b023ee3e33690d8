export { SearchMaterialButton } from './SearchMaterialButton';
export { rememberResult, type SearchLocation, type SearchPlace, type SearchScope, type NativeSearchPage } from './searchResults';
export { wordsOf } from './searchText';
export type { SearchFunction } from './useSearchPages';
export { WorkspaceSearchView } from './WorkspaceSearchView';
