// The source reader's heading. A web reference is often titled with its
// host name until the user names it, so its title is edited right where it
// is read; every other source is titled by what the reader shows.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { EvidenceSelector, Material, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { isWebReference } from '../../../capture/WebSourceParts';
import { titleOrUntitled } from './materialOpening';

export const REFERENCE_TITLE_MAX = 160;

/** The title a reader opened on a passage shows: the version's, since the passage belongs to it. */
export function headingTitle(material: Material, revision: SourceRevision | undefined, target: EvidenceSelector | undefined): string {
  return target === undefined ? material.title : (revision?.title ?? material.title);
}

/**
 * The edit that renames the reference to `draft`, or undefined when nothing
 * would change. The field holds the limit while typing; a draft that still
 * exceeds it came from an older, longer title and is left as it was.
 */
export function referenceTitleEdit(material: Material, draft: string): Command | undefined {
  const title = draft.trim();
  if (title === '' || title === material.title || title.length > REFERENCE_TITLE_MAX) return undefined;
  return { type: 'edit', id: material.id, fields: { title } };
}

export interface SourceHeadingProps {
  readonly material: Material;
  readonly revision: SourceRevision | undefined;
  readonly target: EvidenceSelector | undefined;
  /** Absent where the reader may not change the document: the title is then only shown. */
  readonly onCommand?: (command: Command) => boolean;
}

export function SourceHeading({ material, revision, target, onCommand }: SourceHeadingProps) {
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const buttonRef = useRef<HTMLButtonElement>(null);
  // Set once Enter or Escape has settled the edit, so the blur of the field
  // going away cannot commit a draft the user cancelled.
  const settled = useRef(false);
  const returnFocus = useRef(false);
  useEffect(() => {
    if (draft !== undefined || !returnFocus.current) return;
    returnFocus.current = false;
    buttonRef.current?.focus();
  }, [draft]);
  if (onCommand === undefined || !isWebReference(material, target !== undefined)) {
    return <h2 className="source-title">{titleOrUntitled(headingTitle(material, revision, target))}</h2>;
  }

  const begin = () => {
    settled.current = false;
    setDraft(material.title);
  };
  const finish = (text: string | undefined) => {
    if (settled.current) return;
    settled.current = true;
    setDraft(undefined);
    const edit = text === undefined ? undefined : referenceTitleEdit(material, text);
    if (edit !== undefined) onCommand(edit);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    // The dialog closes on Escape; while the field edits, the key is the field's.
    event.preventDefault();
    event.stopPropagation();
    returnFocus.current = true;
    finish(event.key === 'Enter' ? event.currentTarget.value : undefined);
  };

  return (
    <h2 className="source-title">
      {draft === undefined ? (
        <button ref={buttonRef} type="button" className="source-title-button" aria-label="Edit reference title" title="Edit reference title" onClick={begin}>
          {titleOrUntitled(material.title)}
        </button>
      ) : (
        <input
          className="source-title-input"
          aria-label="Reference title"
          maxLength={REFERENCE_TITLE_MAX}
          value={draft}
          autoFocus
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
          onBlur={(event) => finish(event.currentTarget.value)}
        />
      )}
    </h2>
  );
}
