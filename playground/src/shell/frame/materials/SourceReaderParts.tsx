// The source reader's surroundings of the shown version: who wrote it, where
// it came from, the saved original, the other saved versions, and an
// article's text with the passage the reader was opened on.

import { useEffect, useRef, useState } from 'react';
import type { Id, WorkspaceDocument } from '../../../model/document';
import { articleSelector, locatorLabel, type EvidenceSelector, type Material, type SourceRevision } from '../../../model/material';
import { rejectionText } from '../../bridge';
import { exportOriginal } from '../../workspaceCalls';

const PINNED_VERSION_UNAVAILABLE = 'The pinned source version is unavailable.';
const PASSAGE_UNAVAILABLE = 'This passage is unavailable in the saved text.';
const DEFAULT_ORIGINAL_NAME = 'Mivora source';

/** The material's saved versions, newest first. */
export function sourceVersions(document: WorkspaceDocument, materialId: Id): SourceRevision[] {
  return Object.values(document.sourceRevisions ?? {})
    .filter((revision) => revision.sourceId === materialId)
    .sort((a, b) => (a.capturedAt < b.capturedAt ? 1 : a.capturedAt > b.capturedAt ? -1 : 0));
}

/** Author, publisher and publication, those present, as one line. */
export function metadataLine(material: Material, revision: SourceRevision | undefined): string {
  const metadata = revision?.metadata ?? material.sourceMetadata ?? {};
  return [metadata.author, metadata.publisher, metadata.published].filter((part) => part !== undefined && part.trim() !== '').join(' · ');
}

function localDateTime(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

export interface SourceLinksProps {
  readonly document: WorkspaceDocument;
  readonly material: Material;
  readonly revision: SourceRevision | undefined;
  readonly target: EvidenceSelector | undefined;
  readonly onVersion?: (revisionId: Id) => void;
}

export function SourceLinks({ document, material, revision, target, onVersion }: SourceLinksProps) {
  const [message, setMessage] = useState('');
  const versions = sourceVersions(document, material.id);
  const originalUrl = revision?.originalUrl ?? material.url;
  const hash = revision?.mediaHash ?? material.mediaHash;
  const metadata = metadataLine(material, revision);
  const offersVersions = onVersion !== undefined && (versions.length >= 2 || (versions.length === 1 && revision === undefined));

  const saveOriginal = () => {
    if (hash === undefined) return;
    setMessage('');
    exportOriginal(hash, revision?.filename ?? material.filename ?? DEFAULT_ORIGINAL_NAME).catch((reason: unknown) =>
      setMessage(rejectionText(reason).replace(/^Error:\s*/, '')),
    );
  };

  return (
    <>
      {metadata === '' ? null : <p className="source-metadata">{metadata}</p>}
      <div className="source-links">
        {originalUrl === undefined ? null : (
          <a href={originalUrl} target="_blank" rel="noreferrer">
            Open original
          </a>
        )}
        {hash === undefined ? null : (
          <button type="button" onClick={saveOriginal}>
            Save original
          </button>
        )}
        {offersVersions ? (
          <select aria-label="Saved source version" value={revision?.id ?? ''} onChange={(event) => onVersion(event.target.value)}>
            {revision === undefined ? (
              <option value="" disabled>
                Choose version
              </option>
            ) : null}
            {versions.map((version) => (
              <option key={version.id} value={version.id}>
                {localDateTime(version.capturedAt)}
              </option>
            ))}
          </select>
        ) : null}
        {target === undefined || target.kind === 'media' ? null : <span className="source-target-label">{locatorLabel(target)}</span>}
      </div>
      {message === '' ? null : (
        <p className="source-message" role="alert">
          {message}
        </p>
      )}
      {target !== undefined && revision === undefined ? (
        <div className="source-pin-missing">
          <p>{PINNED_VERSION_UNAVAILABLE}</p>
          {material.activeRevisionId === undefined || onVersion === undefined ? null : (
            <button type="button" onClick={() => onVersion(material.activeRevisionId as Id)}>
              Open current source
            </button>
          )}
        </div>
      ) : null}
    </>
  );
}

/** The passage of an article target, when its offsets still select the same text with the same context. */
export function articlePassage(text: string, target: EvidenceSelector | undefined): { start: number; end: number } | 'unavailable' | undefined {
  if (target?.kind !== 'article') return undefined;
  const rebuilt = articleSelector(text, target.start, target.end);
  if (rebuilt === undefined || rebuilt.prefix !== target.prefix || rebuilt.suffix !== target.suffix) return 'unavailable';
  return { start: target.start, end: target.end };
}

export interface ArticlePassageChoice {
  readonly selector: EvidenceSelector;
  readonly text: string;
}

/** The selection inside `element` as a passage of `text`, when it makes a valid article selector. */
export function articleSelection(element: HTMLElement, text: string, selection: Selection | null): ArticlePassageChoice | undefined {
  if (selection === null || selection.rangeCount === 0 || selection.isCollapsed) return undefined;
  const range = selection.getRangeAt(0);
  if (!element.contains(range.startContainer) || !element.contains(range.endContainer)) return undefined;
  const before = window.document.createRange();
  before.setStart(element, 0);
  before.setEnd(range.startContainer, range.startOffset);
  const start = before.toString().length;
  const end = start + range.toString().length;
  const selector = articleSelector(text, start, end);
  return selector === undefined ? undefined : { selector, text: text.slice(start, end) };
}

export interface ArticleCopyProps {
  readonly text: string;
  readonly target: EvidenceSelector | undefined;
  readonly onSelect?: (choice: ArticlePassageChoice | undefined) => void;
}

export function ArticleCopy({ text, target, onSelect }: ArticleCopyProps) {
  const markRef = useRef<HTMLElement>(null);
  const copyRef = useRef<HTMLDivElement>(null);
  const measure = () => {
    if (copyRef.current !== null) onSelect?.(articleSelection(copyRef.current, text, window.getSelection()));
  };
  const passage = articlePassage(text, target);
  useEffect(() => {
    markRef.current?.scrollIntoView?.({ block: 'center' });
  }, [text, target]);
  if (passage === undefined || passage === 'unavailable') {
    return (
      <>
        {passage === 'unavailable' ? <p className="source-passage-missing">{PASSAGE_UNAVAILABLE}</p> : null}
        <div ref={copyRef} className="article-copy" tabIndex={0} onPointerUp={measure} onKeyUp={measure}>
          {text}
        </div>
      </>
    );
  }
  return (
    <div ref={copyRef} className="article-copy" tabIndex={0} onPointerUp={measure} onKeyUp={measure}>
      {text.slice(0, passage.start)}
      <mark ref={markRef}>{text.slice(passage.start, passage.end)}</mark>
      {text.slice(passage.end)}
    </div>
  );
}
