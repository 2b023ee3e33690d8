// The template picker: search the catalog, choose whether the new board
// holds prompts or fictional examples, and create a board from a template.

import { useState, type RefObject } from 'react';
import { findTemplates, type ContentMode } from './templates';
import type { TemplateEntry } from './templateCatalog';
import './templates.css';

export interface TemplateChoice {
  readonly id: string;
  readonly version: number;
  readonly title: string;
  readonly contentMode: ContentMode;
}

export interface TemplateGalleryProps {
  readonly pending: boolean;
  readonly error: string;
  readonly searchRef: RefObject<HTMLInputElement | null>;
  readonly onCreate: (choice: TemplateChoice) => void;
  /** Called when the user picks anything, so a stale error goes. */
  readonly onPick: () => void;
}

function TemplateTile({ entry, onUse, pending }: { readonly entry: TemplateEntry; readonly onUse: () => void; readonly pending: boolean }) {
  return (
    <li className="template-tile">
      <h3>{entry.title}</h3>
      <p>{entry.description}</p>
      <button type="button" aria-label={`Use ${entry.title}`} disabled={pending} onClick={onUse}>
        {pending ? 'Creating…' : 'Use template'}
      </button>
    </li>
  );
}

export function TemplateGallery({ pending, error, searchRef, onCreate, onPick }: TemplateGalleryProps) {
  const [query, setQuery] = useState('');
  const [examples, setExamples] = useState(false);
  const entries = findTemplates({ query });
  return (
    <div className="template-gallery">
      <input
        ref={searchRef}
        type="search"
        aria-label="Search templates"
        placeholder="Search templates"
        value={query}
        onChange={(event) => {
          onPick();
          setQuery(event.target.value);
        }}
      />
      <label className="template-examples">
        <input
          type="checkbox"
          checked={examples}
          onChange={(event) => {
            onPick();
            setExamples(event.target.checked);
          }}
        />
        Include example content
      </label>
      {entries.length === 0 ? <p>No templates match.</p> : null}
      <ul className="template-list">
        {entries.map((entry) => (
          <TemplateTile
            key={`${entry.id}@${entry.version}`}
            entry={entry}
            pending={pending}
            onUse={() => {
              onPick();
              onCreate({ id: entry.id, version: entry.version, title: entry.title, contentMode: examples ? 'example' : 'structure' });
            }}
          />
        ))}
      </ul>
      {error === '' ? null : <p role="alert">{error}</p>}
    </div>
  );
}
