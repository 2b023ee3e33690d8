// What the source reader lets a user change about a source: its details,
// the notes of a web reference, a voice note's title, and a pasted copy of
// the article kept as a new saved version.

import { useState, type FormEvent } from 'react';
import { saveArticleSnapshot } from '../../../capture/articleCapture';
import { ArticleButton } from '../../../capture/WebSourceParts';
import { newId, type Id } from '../../../model/document';
import type { Material, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';

const TITLE_MAX = 160;
const PUBLISHED_MAX = 64;
const NOTES_MAX = 100_000;
const ARTICLE_MAX = 500_000;
const SAVE_A_COPY = 'Save a copy of the article text to capture passages.';

/** Line ends as the document keeps them: LF only. */
export function normalizedArticleText(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

export interface SourceEditingProps {
  readonly material: Material;
  readonly revision: SourceRevision | undefined;
  readonly hasTarget: boolean;
  readonly onCommand: (command: Command) => boolean;
  readonly onVersion?: (revisionId: Id) => void;
  /** Downloads the article behind the source's address; rejects with the text to show. */
  readonly onCapture?: () => Promise<void>;
}

function SourceDetails({ material, onCommand }: { readonly material: Material; readonly onCommand: SourceEditingProps['onCommand'] }) {
  const metadata = material.sourceMetadata ?? {};
  const save = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = new FormData(event.currentTarget);
    const text = (name: string) => String(form.get(name) ?? '').trim();
    const title = text('title');
    onCommand({
      type: 'edit',
      id: material.id,
      fields: {
        title: title === '' ? material.title : title,
        sourceMetadata: { author: text('author'), publisher: text('publisher'), published: text('published') },
      },
    });
  };
  return (
    <form className="source-details" aria-label="Source details" onSubmit={save}>
      <h3>Source details</h3>
      <label>
        Title <input name="title" maxLength={TITLE_MAX} defaultValue={material.title} />
      </label>
      <label>
        Author <input name="author" maxLength={TITLE_MAX} defaultValue={metadata.author ?? ''} />
      </label>
      <label>
        Publisher <input name="publisher" maxLength={TITLE_MAX} defaultValue={metadata.publisher ?? ''} />
      </label>
      <label>
        Publication date <input name="published" maxLength={PUBLISHED_MAX} defaultValue={metadata.published ?? ''} />
      </label>
      <button type="submit">Save details</button>
    </form>
  );
}

function VoiceNoteTitle({ material, onCommand }: { readonly material: Material; readonly onCommand: SourceEditingProps['onCommand'] }) {
  const save = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const title = String(new FormData(event.currentTarget).get('title') ?? '').trim();
    if (title !== '' && title !== material.title) onCommand({ type: 'edit', id: material.id, fields: { title } });
  };
  return (
    <form className="voice-note-title" onSubmit={save}>
      <label>
        Rename voice note <input name="title" required maxLength={TITLE_MAX} defaultValue={material.title} />
      </label>
      <button type="submit">Save title</button>
    </form>
  );
}

export function SourceEditing({ material, revision, hasTarget, onCommand, onVersion, onCapture }: SourceEditingProps) {
  const [pasting, setPasting] = useState(false);
  if (hasTarget) return null;
  if (material.kind === 'audio' && material.role === 'Voice note') return <VoiceNoteTitle key={material.title} material={material} onCommand={onCommand} />;
  if (material.kind !== 'source') return null;

  const saveSnapshot = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const text = normalizedArticleText(String(new FormData(event.currentTarget).get('article') ?? ''));
    const saved = saveArticleSnapshot({ applyRevision: onCommand, newId, now: () => new Date().toISOString() }, material, text);
    if (saved === undefined) return;
    setPasting(false);
    onVersion?.(saved);
  };

  return (
    <>
      {material.url === undefined ? null : (
        <label className="reference-notes">
          Notes
          <textarea
            aria-label="Reference notes"
            placeholder="Add a note…"
            maxLength={NOTES_MAX}
            defaultValue={material.body ?? ''}
            onBlur={(event) => {
              if (event.target.value !== (material.body ?? '')) onCommand({ type: 'edit', id: material.id, fields: { body: event.target.value } });
            }}
          />
        </label>
      )}
      <SourceDetails key={`${material.title}\n${JSON.stringify(material.sourceMetadata ?? {})}`} material={material} onCommand={onCommand} />
      {onCapture === undefined || material.url === undefined ? null : <ArticleButton hasVersion={revision !== undefined} onCapture={onCapture} />}
      <button type="button" aria-expanded={pasting} onClick={() => setPasting(!pasting)}>
        {pasting ? 'Cancel' : revision === undefined ? 'Save article text' : 'Save another version'}
      </button>
      {pasting ? (
        <form className="source-snapshot" onSubmit={saveSnapshot}>
          <textarea name="article" aria-label="Saved article text" placeholder="Paste the text to keep with this source…" rows={8} maxLength={ARTICLE_MAX} required />
          <button type="submit">Save version</button>
        </form>
      ) : revision === undefined ? (
        <p>{SAVE_A_COPY}</p>
      ) : null}
    </>
  );
}
