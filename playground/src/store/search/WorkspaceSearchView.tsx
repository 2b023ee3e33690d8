// The workspace window's search dialog: materials and boards by title and
// text, or, in its content scope, the places inside materials where the words
// occur, with filters and the state of the PDF text index.
import { animate } from 'motion';
import { ArrowRight, FileText, Image as ImageIcon, LayoutGrid, Quote, Search, StickyNote, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';
import type { Id, WorkspaceDocument } from '../../model/document';
import { isMotionAllowed } from '../../shell/controls/dialogMotion';
import { tabbableElements, tabTrapTarget } from '../../shell/controls/focusTrap';
import {
  boardScopeOptions,
  NO_FILTERS,
  searchEntries,
  shownResults,
  TYPE_FILTER_OPTIONS,
  type SearchEntry,
  type SearchFilters,
  type SearchLocation,
  type SearchPlace,
  type SearchScope,
  type TypeFilter,
} from './searchResults';
import { markedParts } from './searchText';
import { useSearchPages, type SearchFunction } from './useSearchPages';
import './workspaceSearch.css';

export interface WorkspaceSearchViewProps {
  readonly document: WorkspaceDocument;
  readonly scope: SearchScope;
  readonly onScopeChange: (scope: SearchScope) => void;
  /** The native search for the scope shown; absent outside the desktop shell. */
  readonly search?: SearchFunction;
  readonly rebuild?: () => Promise<unknown>;
  /** Rises whenever saved content changed. */
  readonly documentVersion: number;
  /** Gets the focus back when the dialog closes. */
  readonly returnFocus: HTMLElement | null;
  readonly recentKeys: readonly string[];
  readonly recentBoards: readonly Id[];
  /** The board shown, absent off the board screen. */
  readonly currentBoard?: Id;
  readonly onClose: () => void;
  readonly onOpenMaterial: (id: Id, key: string, query: string, place: SearchPlace | undefined, location: SearchLocation | undefined) => void;
  readonly onOpenSection: (sectionId: Id, boardId: Id) => void;
  readonly onOpenBoard: (boardId: Id, key: string) => void;
}

export const QUERY_MAX_CHARS = 160;
export const INDEXING_RETRY_MS = 700;
const ICON_SIZE_PX = 16;
const ENTRANCE = { durationS: 0.18, opacity: 0.5, offsetYPx: -5, scale: 0.99 };
const EXIT = { durationS: 0.12, opacity: 0.18, offsetYPx: 5 };
const REBUILD_FAILED = 'The local index could not be rebuilt.';

const SCOPE_TEXTS = {
  content: {
    dialog: 'Search content',
    input: 'Find in workspace',
    placeholder: 'Find in workspace…',
    busy: 'Searching the local index…',
  },
  material: {
    dialog: 'Search workspace',
    input: 'Search materials and boards',
    placeholder: 'Search materials and boards…',
    busy: 'Searching…',
  },
} as const;

function EntryIcon({ kind }: { kind: SearchEntry['kind'] }) {
  if (kind === 'board' || kind === 'section') return <LayoutGrid size={ICON_SIZE_PX} aria-hidden="true" />;
  if (kind === 'image') return <ImageIcon size={ICON_SIZE_PX} aria-hidden="true" />;
  if (kind === 'source' || kind === 'excerpt') return <Quote size={ICON_SIZE_PX} aria-hidden="true" />;
  if (kind === 'note') return <StickyNote size={ICON_SIZE_PX} aria-hidden="true" />;
  return <FileText size={ICON_SIZE_PX} aria-hidden="true" />;
}

function Snippet({ text, query }: { text: string; query: string }) {
  return (
    <span className="workspace-search-snippet">
      {markedParts(text, query).map((part, index) => (part.marked ? <mark key={index}>{part.text}</mark> : part.text))}
    </span>
  );
}

function entryLabel(entry: SearchEntry): string | undefined {
  if (entry.kind !== 'board') return undefined;
  return `Open board ${entry.title}${entry.parents ? ` in ${entry.parents}` : ''}`;
}

function ResultRow({
  entry,
  query,
  active,
  onHover,
  onOpen,
}: {
  entry: SearchEntry;
  query: string;
  active: boolean;
  onHover: () => void;
  onOpen: () => void;
}) {
  const path = entry.kind === 'board' ? entry.parents : entry.context;
  const label = entryLabel(entry);
  return (
    <li
      role="option"
      data-key={entry.key}
      aria-selected={active}
      {...(label === undefined ? {} : { 'aria-label': label })}
      className={active ? 'workspace-search-result active' : 'workspace-search-result'}
      onMouseEnter={onHover}
      onMouseDown={(event) => event.preventDefault()}
      onClick={onOpen}
    >
      <EntryIcon kind={entry.kind} />
      <span className="workspace-search-text">
        <span className="workspace-search-title">{entry.title}</span>
        {path ? <span className="workspace-search-path">{path}</span> : null}
        {entry.snippet ? <Snippet text={entry.snippet} query={query} /> : null}
      </span>
      <ArrowRight size={ICON_SIZE_PX} aria-hidden="true" />
    </li>
  );
}

function useEntranceAndFocus(dialogRef: RefObject<HTMLDialogElement | null>, inputRef: RefObject<HTMLInputElement | null>) {
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (dialog === null) return undefined;
    if (!dialog.open) dialog.showModal();
    inputRef.current?.focus();
    if (!isMotionAllowed()) return () => dialog.close();
    const entrance = animate(
      dialog,
      {
        opacity: [ENTRANCE.opacity, 1],
        transform: [`translateY(${ENTRANCE.offsetYPx}px) scale(${ENTRANCE.scale})`, 'translateY(0px) scale(1)'],
      },
      { duration: ENTRANCE.durationS },
    );
    return () => {
      entrance.stop();
      dialog.close();
    };
  }, []);
}

export function WorkspaceSearchView(props: WorkspaceSearchViewProps) {
  const { document, scope } = props;
  const texts = SCOPE_TEXTS[scope];
  const dialogRef = useRef<HTMLDialogElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const closingRef = useRef(false);
  const [query, setQuery] = useState('');
  const [filters, setFilters] = useState<SearchFilters>(NO_FILTERS);
  const [activeKey, setActiveKey] = useState<string | undefined>(undefined);
  const [retries, setRetries] = useState(0);
  const [rebuilding, setRebuilding] = useState(false);
  const [rebuildFailed, setRebuildFailed] = useState(false);
  useEntranceAndFocus(dialogRef, inputRef);

  const version = 2 * (props.documentVersion + retries) + (scope === 'content' ? 1 : 0);
  const pages = useSearchPages(props.search, query, false, version);
  const pdf = scope === 'content' ? pages.page?.pdf : undefined;

  useEffect(() => {
    if (pdf?.indexing !== true) return undefined;
    const timer = setTimeout(() => setRetries((count) => count + 1), INDEXING_RETRY_MS);
    return () => clearTimeout(timer);
  }, [pages.page]);

  const entries = useMemo(
    () =>
      searchEntries({
        document,
        scope,
        query,
        page: pages.page,
        busy: pages.busy,
        filters: scope === 'content' ? filters : NO_FILTERS,
        currentBoard: props.currentBoard,
        recentKeys: props.recentKeys,
        recentBoards: props.recentBoards,
      }),
    [document, scope, query, pages.page, pages.busy, filters, props.currentBoard, props.recentKeys, props.recentBoards],
  );
  const shown = shownResults(entries, pages.page, pages.visible);
  const active = shown.entries.find((entry) => entry.key === activeKey) ?? shown.entries[0];
  const hasQuery = query.trim() !== '';

  const close = () => {
    if (closingRef.current) return;
    closingRef.current = true;
    const finish = () => {
      props.onClose();
      props.returnFocus?.focus();
    };
    const dialog = dialogRef.current;
    if (dialog === null || !isMotionAllowed()) {
      finish();
      return;
    }
    animate(dialog, { opacity: EXIT.opacity, transform: `translateY(${EXIT.offsetYPx}px)` }, { duration: EXIT.durationS }).then(finish);
  };

  const open = (entry: SearchEntry) => {
    closingRef.current = true;
    props.onClose();
    if (entry.kind === 'board') props.onOpenBoard(entry.id, entry.key);
    else if (entry.kind === 'section') props.onOpenSection(entry.id, entry.boardId ?? '');
    else props.onOpenMaterial(entry.id, entry.key, query, entry.place, entry.location);
  };

  const moveActive = (step: number) => {
    const index = Math.max(0, shown.entries.findIndex((entry) => entry.key === active?.key));
    const next = shown.entries[Math.min(shown.entries.length - 1, Math.max(0, index + step))];
    if (next === undefined) return;
    setActiveKey(next.key);
    const rows = Array.from(listRef.current?.children ?? []) as HTMLElement[];
    rows.find((row) => row.dataset.key === next.key)?.scrollIntoView?.({ block: 'nearest' });
  };

  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing || active === undefined) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      open(active);
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      moveActive(event.key === 'ArrowDown' ? 1 : -1);
    }
  };

  const onDialogKey = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key !== 'Tab') return;
    const dialog = event.currentTarget;
    const focused = window.document.activeElement instanceof HTMLElement ? window.document.activeElement : null;
    const target = tabTrapTarget<HTMLElement>(tabbableElements(dialog), focused, dialog, event.shiftKey);
    if (target === null) return;
    event.preventDefault();
    target.focus();
  };

  const onBackdrop = (event: MouseEvent<HTMLDialogElement>) => {
    if (event.target === event.currentTarget) close();
  };

  const runRebuild = () => {
    if (props.rebuild === undefined || rebuilding) return;
    setRebuilding(true);
    setRebuildFailed(false);
    props.rebuild().then(
      () => {
        setRebuilding(false);
        setRetries((count) => count + 1);
      },
      () => {
        setRebuilding(false);
        setRebuildFailed(true);
      },
    );
  };

  const changeFilters = (change: Partial<SearchFilters>) => {
    setFilters((current) => ({ ...current, ...change }));
    setActiveKey(undefined);
  };

  const showList = hasQuery || shown.entries.length > 0;
  const content = scope === 'content';
  const showRebuild = props.rebuild !== undefined && (pages.failed || pdf?.incomplete === true || rebuildFailed);
  const showNothingFound = hasQuery && shown.entries.length === 0 && (!content || (!pages.failed && pdf?.indexing !== true));

  return (
    <dialog
      ref={dialogRef}
      className="workspace-search"
      aria-label={texts.dialog}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
      onKeyDown={onDialogKey}
      onClick={onBackdrop}
    >
      <div className="workspace-search-box">
        <div className="workspace-search-input">
          <Search size={ICON_SIZE_PX} aria-hidden="true" />
          <input
            ref={inputRef}
            role="combobox"
            aria-expanded={showList}
            aria-controls="workspace-search-results"
            aria-label={texts.input}
            placeholder={texts.placeholder}
            {...(content ? { title: 'Wrap an exact phrase in quotation marks' } : {})}
            maxLength={QUERY_MAX_CHARS}
            autoComplete="off"
            spellCheck={false}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setActiveKey(undefined);
              listRef.current?.scrollTo?.({ top: 0 });
            }}
            onKeyDown={onInputKey}
          />
          <button
            type="button"
            className="workspace-search-scope"
            aria-pressed={content}
            aria-label="Search content"
            title="Search inside documents, PDFs, and transcripts"
            onClick={() => props.onScopeChange(content ? 'material' : 'content')}
          >
            Content
          </button>
          <button type="button" aria-label="Close search" onClick={close}>
            <X size={ICON_SIZE_PX} aria-hidden="true" />
          </button>
        </div>
        {content ? (
          <div className="workspace-search-filters">
            <label>
              Content type
              <select value={filters.type} onChange={(event) => changeFilters({ type: event.target.value as TypeFilter })}>
                {TYPE_FILTER_OPTIONS.map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Board scope
              <select value={filters.board} onChange={(event) => changeFilters({ board: event.target.value })}>
                <option value="">All boards</option>
                {boardScopeOptions(document).map((option) => (
                  <option key={option.value} value={option.value}>
                    {option.label}
                  </option>
                ))}
              </select>
            </label>
          </div>
        ) : null}
        <ul
          ref={listRef}
          id="workspace-search-results"
          className="workspace-search-results"
          role="listbox"
          aria-label={hasQuery ? 'Search results' : 'Recent results'}
          aria-busy={pages.busy}
          hidden={!showList}
        >
          {shown.entries.map((entry) => (
            <ResultRow
              key={entry.key}
              entry={entry}
              query={query}
              active={entry.key === active?.key}
              onHover={() => setActiveKey(entry.key)}
              onOpen={() => open(entry)}
            />
          ))}
        </ul>
        <div className="workspace-search-status">
          {content && pdf?.indexing === true ? <p>Indexing PDF text…</p> : null}
          {content && pdf?.incomplete === true ? <p>Some PDFs could not be fully indexed.</p> : null}
          {content && pages.failed ? <p>The local index is unavailable. Showing results from the open workspace.</p> : null}
          {content && rebuildFailed ? <p>{REBUILD_FAILED}</p> : null}
          {content && showRebuild ? (
            <button type="button" className="workspace-search-more" disabled={rebuilding} onClick={runRebuild}>
              {rebuilding ? 'Rebuilding…' : 'Rebuild index'}
            </button>
          ) : null}
          {showNothingFound ? <p>{pages.busy ? texts.busy : 'No matches.'}</p> : null}
          {shown.more ? (
            <button type="button" className="workspace-search-more" disabled={pages.busy} onClick={pages.showMore}>
              Show more
            </button>
          ) : null}
        </div>
      </div>
    </dialog>
  );
}
