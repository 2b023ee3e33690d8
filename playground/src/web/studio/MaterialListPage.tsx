// The Inbox and Library routes: the library's materials, searched on the
// server while a query is typed and listed from the loaded document otherwise
// or when the server search fails.

import { materialMatches, workspaceMaterials } from '../../board/overview';
import type { Id, WorkspaceDocument } from '../../model/document';
import { useSearchPages, type SearchFunction } from '../../store/search/useSearchPages';
import { QUERY_MAX_CHARS } from '../../store/search/WorkspaceSearchView';

export const NO_MATCHES = 'No matching materials.';
export const EMPTY_INBOX = 'Your Inbox is empty.';
export const EMPTY_LIBRARY = 'Your library is empty.';
export const SHOW_MORE = 'Show more materials';
const UNTITLED = 'Untitled';

interface ListedMaterial {
  readonly id: Id;
  readonly title: string;
}

export interface MaterialListPageProps {
  readonly document: WorkspaceDocument;
  readonly revision: number;
  readonly inbox: boolean;
  readonly query: string;
  readonly onQuery: (query: string) => void;
  readonly search: SearchFunction;
  readonly onOpen: (id: Id) => void;
}

export function MaterialListPage({ document, revision, inbox, query, onQuery, search, onOpen }: MaterialListPageProps) {
  const pages = useSearchPages(search, query, inbox, revision);
  const searching = query.trim() !== '' && !pages.failed;
  let listed: readonly ListedMaterial[];
  let more: boolean;
  if (searching) {
    listed = pages.busy ? [] : (pages.page?.hits ?? []);
    more = !pages.busy && (pages.page?.next_cursor ?? null) !== null;
  } else {
    const local = materialMatches(document, workspaceMaterials(document, inbox), query);
    listed = local.slice(0, pages.visible);
    more = local.length > pages.visible;
  }
  const heading = inbox ? 'Inbox' : 'Library';
  const empty = query.trim() === '' ? (inbox ? EMPTY_INBOX : EMPTY_LIBRARY) : NO_MATCHES;
  return (
    <section className="studio-materials" aria-label={heading}>
      <h1>{heading}</h1>
      <input
        type="search"
        className="studio-search-field"
        aria-label="Search materials"
        placeholder="Search materials…"
        maxLength={QUERY_MAX_CHARS}
        value={query}
        onChange={(event) => onQuery(event.target.value)}
      />
      <ul className="studio-material-list" aria-busy={searching && pages.busy}>
        {listed.map((material) => (
          <li key={material.id}>
            <button type="button" className="studio-material" onClick={() => onOpen(material.id)}>
              {material.title || UNTITLED}
            </button>
          </li>
        ))}
      </ul>
      {listed.length === 0 && !(searching && pages.busy) ? <p>{empty}</p> : null}
      {more ? (
        <button type="button" className="studio-button" onClick={pages.showMore}>
          {SHOW_MORE}
        </button>
      ) : null}
    </section>
  );
}
