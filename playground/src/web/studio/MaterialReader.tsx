// The material reader: one material of the library, read-only, with its
// source version, original, transcript, linked material, text and
// annotations, and a form that saves a new annotation to the Inbox.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import { Dialog } from '../../shell/controls';
import { MediaTextDetails } from '../../shell/frame/materials/MediaText';
import { AnnotationForm } from './AnnotationForm';
import { ReaderOriginal } from './ReaderOriginal';
import { PlainTextView, RichTextView } from './ReaderText';
import {
  PINNED_PASSAGE_MISSING,
  PINNED_VERSION_MISSING,
  annotationsOf,
  originalAddress,
  readerSource,
  selectorDescription,
  shownOriginal,
  versionLine,
  type ReaderSource,
  type ReaderTarget,
} from './readerSource';

export const ANNOTATION_SAVED = 'Annotation saved to Inbox.';
export const ANNOTATION_WAITING = 'Saved in this browser. It will sync when connected.';
export const LINKED_IN_TRASH = 'The linked material is in Trash.';
const UNTITLED = 'Untitled';

export interface MaterialReaderProps {
  readonly document: WorkspaceDocument;
  readonly target: ReaderTarget;
  readonly canGoBack: boolean;
  readonly onBack: () => void;
  readonly onClose: () => void;
  /** Opens another material, keeping this one on the back stack. */
  readonly onOpen: (target: ReaderTarget) => void;
  readonly mediaUrl: (hash: string) => string | null;
  /** Stores the annotation; answers the capture's id, or fails with the text to show. */
  readonly saveAnnotation: (materialId: Id, text: string) => Promise<string>;
}

function Checklist({ material }: { readonly material: Material }) {
  return (
    <ul className="studio-reader-checklist">
      {(material.items ?? []).map((item) => (
        <li key={item.id}>
          <label>
            <input type="checkbox" checked={item.checked} readOnly disabled />
            {item.text}
          </label>
        </li>
      ))}
    </ul>
  );
}

function Swatch({ color }: { readonly color: string }) {
  return (
    <div className="studio-reader-swatch">
      <span style={{ backgroundColor: color }} aria-hidden="true" />
      {color}
    </div>
  );
}

function ArticlePassage({ text, start, end }: { readonly text: string; readonly start: number; readonly end: number }) {
  const markRef = useRef<HTMLElement>(null);
  useEffect(() => markRef.current?.scrollIntoView?.({ block: 'center' }), [start, end]);
  return (
    <div className="studio-plain-text studio-article">
      {text.slice(0, start)}
      <mark ref={markRef}>{text.slice(start, end)}</mark>
      {text.slice(end)}
    </div>
  );
}

function ReadingArea({ material, source, onOpenLinked }: { readonly material: Material; readonly source: ReaderSource; readonly onOpenLinked: (id: Id, source: boolean) => void }) {
  if (source.pinMissing) return null;
  const { revision, selector } = source;
  if (selector?.kind === 'article' && revision?.text !== undefined) {
    return <ArticlePassage text={revision.text} start={selector.start} end={selector.end} />;
  }
  const evidence = material.evidence;
  if (evidence !== undefined && (evidence.mode === 'quotation' || evidence.interpretation !== undefined)) {
    return (
      <div className="studio-reader-evidence">
        {evidence.mode === 'quotation' ? <blockquote>{evidence.selectedText}</blockquote> : null}
        {evidence.interpretation === undefined ? null : <p>{evidence.interpretation}</p>}
      </div>
    );
  }
  if (material.richText !== undefined) return <RichTextView value={material.richText} links={{ openLinked: onOpenLinked }} />;
  const text = revision?.text ?? material.body;
  return text === '' ? null : <PlainTextView text={text} />;
}

function LinkedMaterial({ document, material, onOpen }: { readonly document: WorkspaceDocument; readonly material: Material; readonly onOpen: (target: ReaderTarget) => void }) {
  const linkedId = material.sourceId;
  if (linkedId === undefined || ownMember(document.objects, linkedId) === undefined) return null;
  if (ownMember(document.trash, linkedId) !== undefined) return <p>{LINKED_IN_TRASH}</p>;
  return (
    <button type="button" className="studio-button" onClick={() => onOpen({ id: linkedId, ...(material.evidence === undefined ? {} : { pin: material.evidence }) })}>
      {material.kind === 'excerpt' ? 'Read source' : 'Read linked material'}
    </button>
  );
}

function useAnnotation(materialId: Id, saveAnnotation: MaterialReaderProps['saveAnnotation']) {
  const [open, setOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState('');
  const [savedId, setSavedId] = useState<Id | undefined>(undefined);
  const save = (text: string) => {
    setSaving(true);
    setFailure('');
    saveAnnotation(materialId, text).then(
      (id) => {
        setSaving(false);
        setSavedId(id);
        setOpen(false);
      },
      (text: unknown) => {
        setSaving(false);
        setFailure(String(text));
      },
    );
  };
  const toggle = () => {
    setOpen((shown) => !shown);
    setFailure('');
  };
  return { open, saving, failure, savedId, save, refuse: setFailure, toggle, close: () => setOpen(false) };
}

export function MaterialReader(props: MaterialReaderProps) {
  const { document, target, onOpen } = props;
  const material = ownMember(document.objects, target.id);
  const annotation = useAnnotation(target.id, props.saveAnnotation);
  if (material === undefined) return null;
  const pinned = target.pin !== undefined;
  const source = readerSource(document, material, target.pin);
  const line = versionLine(source, pinned);
  const described = selectorDescription(source.selector);
  const address = originalAddress(material, source, pinned);
  const original = shownOriginal(material, source, pinned);
  const annotations = annotationsOf(document, material.id);
  const title = material.title || UNTITLED;

  const close = () => {
    if (annotation.saving) return;
    if (annotation.open) annotation.close();
    else props.onClose();
  };
  const closeFormFirst = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !annotation.open) return;
    event.preventDefault();
    event.stopPropagation();
    if (!annotation.saving) annotation.close();
  };
  const openLinked = (id: Id, fromSource: boolean) => {
    const linked = ownMember(document.objects, id);
    if (fromSource && linked?.sourceId !== undefined) onOpen({ id: linked.sourceId, ...(linked.evidence === undefined ? {} : { pin: linked.evidence }) });
    else onOpen({ id });
  };

  return (
    <Dialog title={title} showTitle={false} closeLabel="Close material" closeDisabled={annotation.saving} className="studio-dialog studio-reader" onClose={close}>
      <div className="studio-reader-body" onKeyDown={closeFormFirst}>
        {props.canGoBack ? (
          <button type="button" className="studio-button" disabled={annotation.saving} onClick={props.onBack}>
            Back to previous material
          </button>
        ) : null}
        <h2>{title}</h2>
        {material.kind === 'checklist' ? <Checklist material={material} /> : null}
        {material.kind === 'swatch' && material.color !== undefined ? <Swatch color={material.color} /> : null}
        {line === undefined ? null : <p className="studio-reader-version">{line}</p>}
        {described === undefined ? null : <p className="studio-reader-selector">{described}</p>}
        {source.pinMissing ? (
          <p role="status">
            {PINNED_VERSION_MISSING}{' '}
            <button type="button" className="studio-button" onClick={() => onOpen({ id: material.id })}>
              Open current source
            </button>
          </p>
        ) : null}
        {source.passageMissing ? <p role="status">{PINNED_PASSAGE_MISSING}</p> : null}
        <div className="studio-row">
          {address === undefined ? null : (
            <a className="studio-button" href={address} target="_blank" rel="noreferrer noopener">
              Open original
            </a>
          )}
          <button type="button" className="studio-button" aria-expanded={annotation.open} onClick={annotation.toggle}>
            Annotate
          </button>
        </div>
        {annotation.open ? (
          <AnnotationForm saving={annotation.saving} failure={annotation.failure} onSave={annotation.save} onRefuse={annotation.refuse} onCancel={annotation.close} />
        ) : null}
        {annotation.savedId === undefined ? null : (
          <p role="status">{ownMember(document.objects, annotation.savedId) === undefined ? ANNOTATION_WAITING : ANNOTATION_SAVED}</p>
        )}
        {original === undefined ? null : <ReaderOriginal material={material} revision={source.revision} original={original} selector={source.selector} mediaUrl={props.mediaUrl} />}
        <MediaTextDetails accessibility={source.revision?.accessibility} />
        <LinkedMaterial document={document} material={material} onOpen={onOpen} />
        <ReadingArea material={material} source={source} onOpenLinked={openLinked} />
        {annotations.length === 0 ? null : (
          <section className="studio-reader-annotations" aria-label="Annotations">
            <h3>Annotations</h3>
            <ul>
              {annotations.map((entry) => (
                <li key={entry.id}>
                  <button type="button" className="studio-link-button" onClick={() => onOpen({ id: entry.id })}>
                    {entry.title || entry.body || UNTITLED}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
    </Dialog>
  );
}
