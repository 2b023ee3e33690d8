// The dialogs that belong to materials: the material reader, the trash
// confirmation and the Trash list. The frame owns their state and commits.

import { useRef, useState, type FormEvent, type ReactNode } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';
import { Dialog } from '../../controls';
import { InkEditor } from '../../../store/ink/InkEditor';
import { materialTextFields } from '../../../store/ink/inkText';
import { relationshipLabel } from '../../../model/relationships';
import {
  LINKED_MATERIALS_SHOWN,
  boardPlacementEntries,
  isPlainNote,
  linkedMaterials,
  linkedMaterialsToggleLabel,
  placementCount,
  relationshipsOf,
  readerTitle,
  titleOrUntitled,
  trashConsequence,
  trashEntries,
} from './materialOpening';
import { FILM_OUTLINE_DEFAULT_TITLE, FILM_OUTLINE_TITLE_MAX_CHARS } from './filmOutline';
import { canChangePin } from './sourcePin';
import { CreditLine, ReaderImage } from './ReaderImage';
import type { TextEditing } from './textEditing';
import './materials.css';

const UNVERIFIED_EXCERPT = 'Authored illustrative passage. No quotation or page has been verified.';
const NESTED_BOARD_NOTE = 'The linked board and its contents stay available through its other entrances.';


function readerClass(material: Material): string {
  const classes = ['material-dialog', 'reader'];
  if (material.kind === 'image') classes.push('image-reader');
  if (isPlainNote(material)) classes.push('plain-note-reader');
  return classes.join(' ');
}

function isWritten(material: Material): boolean {
  return material.kind === 'note' || material.kind === 'document';
}

function ReaderTitle({ material, editing }: { readonly material: Material; readonly editing: TextEditing }) {
  if (isPlainNote(material)) return null;
  if (!isWritten(material) && material.kind !== 'image') return <h2>{titleOrUntitled(material.title)}</h2>;
  return (
    <input
      className="paper-title"
      aria-label={material.kind === 'document' ? 'Document title' : 'Title'}
      value={material.title}
      onFocus={() => editing.beginText(material.id)}
      onChange={(event) => editing.draftText(material.id, { title: event.target.value })}
      onBlur={editing.endText}
    />
  );
}

interface ReaderTextProps {
  readonly material: Material;
  readonly editing: TextEditing;
  readonly onReference: (id: Id, force: boolean) => void;
}

function ReaderText({ material, editing, onReference }: ReaderTextProps) {
  if (!isWritten(material) && material.kind !== 'image') return material.body === '' ? null : <p className="reading-text">{material.body}</p>;
  return (
    <InkEditor
      className="reading-text"
      label={material.kind === 'document' ? 'Document text' : 'Note text'}
      placeholder="Begin writing…"
      value={material.body}
      richText={material.richText}
      onBegin={() => editing.beginText(material.id)}
      onChange={(value) => editing.draftText(material.id, materialTextFields(material.kind, value))}
      onEnd={editing.endText}
      onOpenReference={onReference}
    />
  );
}

function ReaderLink({ material }: { readonly material: Material }): ReactNode {
  if (material.url === undefined) return null;
  const bookmark = material.role === 'Bookmark';
  return (
    <p>
      {bookmark ? null : 'Unverified source lead. '}
      <a href={material.url} target="_blank" rel="noreferrer">
        {bookmark ? 'Open original' : 'Open catalogue search'}
      </a>
    </p>
  );
}

export interface LinkedMaterialsProps {
  readonly document: WorkspaceDocument;
  readonly materialId: Id;
  readonly onOpen: (id: Id) => void;
}

/** The materials related to or linking to this one; nothing when there are none. */
export function LinkedMaterials({ document, materialId, onOpen }: LinkedMaterialsProps) {
  const [expanded, setExpanded] = useState(false);
  const ids = linkedMaterials(document, materialId);
  if (ids.length === 0) return null;
  const shown = expanded ? ids : ids.slice(0, LINKED_MATERIALS_SHOWN);
  return (
    <section className="material-links" aria-label="Linked materials">
      <h3>Linked materials</h3>
      <ul>
        {shown.map((id) => (
          <li key={id}>
            <button type="button" onClick={() => onOpen(id)}>
              {titleOrUntitled(ownMember(document.objects, id)?.title)}
            </button>
          </li>
        ))}
      </ul>
      {ids.length > LINKED_MATERIALS_SHOWN ? (
        <button type="button" className="material-links-more" onClick={() => setExpanded((open) => !open)}>
          {linkedMaterialsToggleLabel(ids.length, expanded)}
        </button>
      ) : null}
    </section>
  );
}

interface ReaderSourceProps {
  readonly document: WorkspaceDocument;
  readonly material: Material;
  readonly onOpenSource: () => void;
  readonly onChangePin?: () => void;
}

function ReaderSource({ document, material, onOpenSource, onChangePin }: ReaderSourceProps) {
  if (material.sourceId === undefined || ownMember(document.objects, material.sourceId) === undefined) return null;
  const excerpt = material.kind === 'excerpt';
  return (
    <div className="reader-source">
      {material.locator === undefined ? null : <p>{material.locator}</p>}
      {excerpt && material.evidence === undefined ? <p>{UNVERIFIED_EXCERPT}</p> : null}
      <button type="button" onClick={onOpenSource}>
        {excerpt ? 'Reveal source' : 'Open linked material'}
      </button>
      {onChangePin !== undefined && canChangePin(document, material) ? (
        <button type="button" onClick={onChangePin}>
          Change source pin…
        </button>
      ) : null}
    </div>
  );
}

export interface MaterialReaderProps {
  readonly document: WorkspaceDocument;
  readonly material: Material;
  readonly editing: TextEditing;
  /** Shown when the user came here through a link. */
  readonly onBackToMaterial?: () => void;
  /** Switches to the writing room; offered for notes and documents. */
  readonly onOpenInEditor: () => void;
  /** Opens a linked material, `force` opening this material's source at its evidence. */
  readonly onReference: (id: Id, force: boolean) => void;
  /** Opens the source to choose a new passage or timecode for this excerpt. */
  readonly onChangePin?: () => void;
  readonly onOptions: () => void;
  readonly onClose: () => void;
}

export function MaterialReader({ document, material, editing, onBackToMaterial, onOpenInEditor, onReference, onChangePin, onOptions, onClose }: MaterialReaderProps) {
  return (
    <Dialog title={readerTitle(material)} showTitle={false} className={readerClass(material)} onOptions={onOptions} onClose={onClose}>
      <div className="reader-body">
        {isWritten(material) ? (
          <button type="button" className="open-writing-room" onClick={onOpenInEditor}>
            Open in editor
          </button>
        ) : null}
        {onBackToMaterial === undefined ? null : (
          <button type="button" className="reference-back" onClick={onBackToMaterial}>
            Back to material
          </button>
        )}
        <ReaderTitle material={material} editing={editing} />
        {material.kind === 'image' ? <ReaderImage material={material} editing={editing} /> : null}
        <ReaderText material={material} editing={editing} onReference={onReference} />
        <CreditLine credit={material.credit} />
        <ReaderSource
          document={document}
          material={material}
          onOpenSource={() => onReference(material.id, true)}
          {...(onChangePin === undefined ? {} : { onChangePin })}
        />
        <ReaderLink material={material} />
        <LinkedMaterials document={document} materialId={material.id} onOpen={(id) => onReference(id, false)} />
      </div>
    </Dialog>
  );
}

export interface TrashConfirmationProps {
  readonly document: WorkspaceDocument;
  readonly materialId: Id;
  readonly onConfirm: () => void;
  readonly onClose: () => void;
}

export function TrashConfirmation({ document, materialId, onConfirm, onClose }: TrashConfirmationProps) {
  const material = ownMember(document.objects, materialId);
  return (
    <Dialog title="Move to Trash?" className="workspace-utility" onClose={onClose}>
      <p>
        <strong>{titleOrUntitled(material?.title)}</strong>
        {trashConsequence(placementCount(document, materialId))}
      </p>
      {material?.kind === 'board' ? <p>{NESTED_BOARD_NOTE}</p> : null}
      <div className="workspace-utility-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" onClick={onConfirm}>
          Move to Trash
        </button>
      </div>
    </Dialog>
  );
}

export interface TrashListProps {
  readonly document: WorkspaceDocument;
  readonly onRestore: (id: Id) => void;
  readonly onClose: () => void;
}

export function TrashList({ document, onRestore, onClose }: TrashListProps) {
  const entries = trashEntries(document);
  return (
    <Dialog title="Trash" className="workspace-utility" onClose={onClose}>
      {entries.length === 0 ? (
        <p>Trash is empty.</p>
      ) : (
        <ul className="trash-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <span>{entry.title}</span>
              <time dateTime={entry.at}>{new Date(entry.at).toLocaleDateString()}</time>
              <button type="button" aria-label={`Restore ${entry.title}`} onClick={() => onRestore(entry.id)}>
                Restore
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

export interface MaterialOptionsProps {
  readonly document: WorkspaceDocument;
  readonly materialId: Id;
  /** Offered while the material has no placement on the shown board. */
  readonly onAddToBoard?: () => void;
  readonly onShowOnBoard: (boardId: Id, placementId: Id) => void;
  readonly onAddRelationship: () => void;
  readonly onEditRelationship: (relationshipId: Id) => void;
  /** Offered for every kind but board cards. */
  readonly onIndependentCopy?: () => void;
  readonly onTrash: () => void;
  readonly onClose: () => void;
}

function ShowOnBoard({ document, materialId, onShow }: { readonly document: WorkspaceDocument; readonly materialId: Id; readonly onShow: (boardId: Id, placementId: Id) => void }) {
  const entries = boardPlacementEntries(document, materialId);
  const [only] = entries;
  if (only === undefined) return null;
  if (entries.length === 1) {
    return (
      <button type="button" onClick={() => onShow(only.boardId, only.placementId)}>
        Show on board
      </button>
    );
  }
  return (
    <details className="material-options-placements">
      <summary>Show on board</summary>
      {entries.map((entry) => (
        <button key={entry.placementId} type="button" onClick={() => onShow(entry.boardId, entry.placementId)}>
          {entry.label}
        </button>
      ))}
    </details>
  );
}

function ManageLinks({ document, materialId, onAdd, onEdit }: { readonly document: WorkspaceDocument; readonly materialId: Id; readonly onAdd: () => void; readonly onEdit: (id: Id) => void }) {
  return (
    <details className="material-options-links">
      <summary>Manage links</summary>
      <button type="button" onClick={onAdd}>
        Add relationship…
      </button>
      {relationshipsOf(document, materialId).map(({ relationship, other }) => (
        <button key={relationship.id} type="button" onClick={() => onEdit(relationship.id)}>
          {titleOrUntitled(ownMember(document.objects, other)?.title)} · {relationshipLabel(relationship)}
        </button>
      ))}
    </details>
  );
}

export function MaterialOptions(props: MaterialOptionsProps) {
  const { document, materialId, onAddToBoard, onIndependentCopy, onTrash, onClose } = props;
  return (
    <Dialog title="Material options" className="workspace-utility material-options-dialog" onClose={onClose}>
      {onAddToBoard === undefined ? null : (
        <button type="button" onClick={onAddToBoard}>
          Add to board
        </button>
      )}
      <ShowOnBoard document={document} materialId={materialId} onShow={props.onShowOnBoard} />
      <ManageLinks document={document} materialId={materialId} onAdd={props.onAddRelationship} onEdit={props.onEditRelationship} />
      {onIndependentCopy === undefined ? null : (
        <button type="button" onClick={onIndependentCopy}>
          Make independent copy
        </button>
      )}
      <button type="button" className="material-options-trash" onClick={onTrash}>
        Move to Trash…
      </button>
    </Dialog>
  );
}

export interface FilmOutlineDialogProps {
  readonly titles: readonly string[];
  readonly onCreate: (title: string) => void;
  readonly onClose: () => void;
}

export function FilmOutlineDialog({ titles, onCreate, onClose }: FilmOutlineDialogProps) {
  const [title, setTitle] = useState(FILM_OUTLINE_DEFAULT_TITLE);
  const titleRef = useRef<HTMLInputElement>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (title.trim() !== '') onCreate(title.trim());
  };
  return (
    <Dialog title="New film outline" className="workspace-utility" initialFocus={titleRef} onClose={onClose}>
      <form className="workspace-utility-body" onSubmit={submit}>
        <label>
          Title
          <input
            ref={titleRef}
            aria-label="Film outline title"
            required
            maxLength={FILM_OUTLINE_TITLE_MAX_CHARS}
            value={title}
            onChange={(event) => setTitle(event.target.value)}
          />
        </label>
        <ol>
          {titles.map((each, index) => (
            <li key={index}>{each}</li>
          ))}
        </ol>
        <button type="submit">Create</button>
      </form>
    </Dialog>
  );
}
