// The template gallery: find a template by words and filters, look at each of
// its boards, name the new board and create it with prompts or fictional
// examples.

import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { allBoards, boardOf, type WorkspaceDocument } from '../model/document';
import { PROJECT_TYPE_LABELS, TECHNIQUE_LABELS, type ProjectType, type Technique, type TemplateEntry } from './templateCatalog';
import { buildTemplateDocument, exampleImageDocument, findTemplates, type TemplateChoice } from './templates';
import { TemplatePreview } from './templates/TemplatePreview';
import './templates.css';

export type { TemplateChoice } from './templates';

const NARROW_QUERY = '(max-width: 760px)';
const TITLE_MAX = 100;

export interface TemplateGalleryProps {
  /** Recipes only, for a nested board. */
  readonly childOnly: boolean;
  readonly pending: boolean;
  readonly error: string;
  readonly searchRef: RefObject<HTMLInputElement | null>;
  readonly onCreate: (choice: TemplateChoice) => void;
  /** Called on any change, so a stale error goes. */
  readonly onPick: () => void;
}

function boardCount(entry: TemplateEntry): string {
  return entry.kind === 'kit' ? `${1 + (entry.children?.length ?? 0)} boards` : 'Board';
}

function useNarrow(): boolean {
  const query = typeof window.matchMedia === 'function' ? window.matchMedia(NARROW_QUERY) : undefined;
  const [narrow, setNarrow] = useState(query?.matches === true);
  useEffect(() => {
    if (query === undefined || typeof query.addEventListener !== 'function') return undefined;
    const changed = () => setNarrow(query.matches);
    query.addEventListener('change', changed);
    return () => query.removeEventListener('change', changed);
  }, [query]);
  return narrow;
}

/** Built once per template for the life of the page: the catalog never changes. */
const MINIATURES = new Map<TemplateEntry, WorkspaceDocument>();

function miniatureDocument(entry: TemplateEntry): WorkspaceDocument {
  let document = MINIATURES.get(entry);
  if (document === undefined) {
    document = buildTemplateDocument(entry.id, entry.version, 'example');
    MINIATURES.set(entry, document);
  }
  return document;
}

function Miniature({ entry }: { readonly entry: TemplateEntry }) {
  const document = miniatureDocument(entry);
  const placements = document.placements;
  const left = Math.min(...placements.map((each) => each.x));
  const top = Math.min(...placements.map((each) => each.y));
  const width = Math.max(...placements.map((each) => each.x + each.w)) - left;
  const height = Math.max(...placements.map((each) => each.y + each.h)) - top;
  return (
    <svg className="template-miniature" viewBox={`${left} ${top} ${width} ${height}`} aria-hidden="true" preserveAspectRatio="xMidYMid meet">
      {placements.map((placement) => (
        <rect key={placement.id} x={placement.x} y={placement.y} width={placement.w} height={placement.h} rx={12} data-tone={document.objects[placement.objectId]?.tone} />
      ))}
    </svg>
  );
}

interface DetailProps {
  readonly entry: TemplateEntry;
  readonly pending: boolean;
  readonly error: string;
  readonly onCreate: (choice: TemplateChoice) => void;
  readonly onPick: () => void;
}

export function TemplateDetail({ entry, pending, error, onCreate, onPick }: DetailProps) {
  const [name, setName] = useState(entry.title);
  const [examples, setExamples] = useState(false);
  const [shown, setShown] = useState('root');
  const requestId = useRef<string | undefined>(undefined);
  const document = useMemo(() => {
    const fragment = buildTemplateDocument(entry.id, entry.version, examples ? 'example' : 'structure');
    return examples ? exampleImageDocument(fragment) : fragment;
  }, [entry, examples]);
  const boards = allBoards(document);
  const board = boardOf(document, shown) ?? boardOf(document, 'root')!;
  const blank = name.trim() === '';
  return (
    <section className="template-detail" aria-label={entry.title}>
      <h3>{entry.title}</h3>
      <p>{entry.description}</p>
      {boards.length > 1 ? (
        <div role="tablist" aria-label="Preview a board" className="template-tabs">
          {boards.map(([id, each]) => (
            <button key={id} type="button" role="tab" aria-selected={id === shown} onClick={() => setShown(id)}>
              {id === 'root' ? 'Main board' : each.boardTitle}
            </button>
          ))}
        </div>
      ) : null}
      <TemplatePreview document={document} board={board} />
      <form
        className="template-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (pending || blank) return;
          requestId.current ??= crypto.randomUUID();
          onCreate({ id: entry.id, version: entry.version, title: name.trim(), contentMode: examples ? 'example' : 'structure', requestId: requestId.current });
        }}
      >
        <label>
          Board name
          <input
            required
            maxLength={TITLE_MAX}
            value={name}
            onChange={(event) => {
              onPick();
              setName(event.target.value);
            }}
          />
        </label>
        <label className="template-examples">
          <input
            type="checkbox"
            checked={examples}
            onChange={(event) => {
              onPick();
              setExamples(event.target.checked);
            }}
          />
          Include fictional examples
        </label>
        <button type="submit" disabled={pending || blank}>
          {pending ? 'Creating…' : 'Use template'}
        </button>
        {error === '' ? null : <p role="alert">{error}</p>}
      </form>
    </section>
  );
}

export function TemplateGallery({ childOnly, pending, error, searchRef, onCreate, onPick }: TemplateGalleryProps) {
  const [query, setQuery] = useState('');
  const [project, setProject] = useState<ProjectType | ''>('');
  const [technique, setTechnique] = useState<Technique | ''>('');
  const [featured, setFeatured] = useState(false);
  const [picked, setPicked] = useState<string | undefined>(undefined);
  const [detailOpen, setDetailOpen] = useState(false);
  const narrow = useNarrow();
  const entries = findTemplates({
    query,
    ...(project === '' ? {} : { project }),
    ...(technique === '' ? {} : { technique }),
    featured,
    child: childOnly,
  });
  const selected = entries.find((entry) => entry.id === picked) ?? entries[0];
  const changed = <T,>(set: (value: T) => void) => (value: T) => {
    onPick();
    set(value);
  };
  const clearFilters = () => {
    onPick();
    setQuery('');
    setProject('');
    setTechnique('');
    setFeatured(false);
    searchRef.current?.focus();
  };
  const showDetail = narrow && detailOpen && selected !== undefined;
  const detail =
    selected === undefined ? null : (
      <TemplateDetail key={`${selected.id}@${selected.version}`} entry={selected} pending={pending} error={error} onCreate={onCreate} onPick={onPick} />
    );
  if (showDetail) {
    return (
      <div className="template-gallery">
        <button type="button" className="template-back" onClick={() => setDetailOpen(false)}>
          <span aria-hidden="true">‹</span> All templates
        </button>
        {detail}
      </div>
    );
  }
  return (
    <div className="template-gallery">
      <div className="template-filters">
        <input
          ref={searchRef}
          type="search"
          aria-label="Search templates"
          placeholder="Search templates…"
          value={query}
          onChange={(event) => changed(setQuery)(event.target.value)}
        />
        <select aria-label="Project type" value={project} onChange={(event) => changed(setProject)(event.target.value as ProjectType | '')}>
          <option value="">Project type</option>
          {Object.entries(PROJECT_TYPE_LABELS).map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
        <select aria-label="Technique" value={technique} onChange={(event) => changed(setTechnique)(event.target.value as Technique | '')}>
          <option value="">Technique</option>
          {Object.entries(TECHNIQUE_LABELS).map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
        <button type="button" aria-pressed={featured} onClick={() => changed(setFeatured)(!featured)}>
          Featured
        </button>
      </div>
      <div className="template-body">
        {entries.length === 0 ? (
          <div className="template-empty">
            <p>No templates match.</p>
            <button type="button" onClick={clearFilters}>
              Clear filters
            </button>
          </div>
        ) : (
          <ul className="template-list" aria-label="Templates">
            {entries.map((entry) => (
              <li key={entry.id}>
                <button
                  type="button"
                  className="template-tile"
                  aria-pressed={entry === selected}
                  onClick={() => {
                    onPick();
                    setPicked(entry.id);
                    setDetailOpen(true);
                  }}
                >
                  <Miniature entry={entry} />
                  <span className="template-tile-title">{entry.title}</span>
                  <span className="template-tile-count">{boardCount(entry)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {narrow ? null : detail}
      </div>
    </div>
  );
}
