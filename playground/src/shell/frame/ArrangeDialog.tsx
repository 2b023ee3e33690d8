// "Arrange …" and "Move to board": exact numbers for one placement's place,
// size and turn, and the boards it can be moved to. The frame commits what
// the dialog asks for and closes it.

import { useRef, useState, type FormEvent } from 'react';
import { ownMember, type Id, type Placement, type WorkspaceDocument } from '../../model/document';
import { Dialog, Dropdown, ScrubNumber } from '../controls';
import { titleOrUntitled } from './materials/materialOpening';
import {
  GEOMETRY_KEYS,
  changedGeometry,
  geometryBounds,
  geometryOf,
  moveTargets,
  sharedMoveNote,
  type Geometry,
  type GeometryKey,
} from './boardDialogs';

const FIELD_LABELS: Readonly<Record<GeometryKey, string>> = { x: 'X', y: 'Y', w: 'Width', h: 'Height', rotation: 'Rotation' };

export interface ArrangeDialogProps {
  readonly document: WorkspaceDocument;
  readonly placement: Placement;
  /** Opened only to move the placement to another board. */
  readonly transferOnly: boolean;
  readonly onApply: (changes: Partial<Geometry>) => void;
  readonly onMove: (boardId: Id) => void;
  readonly onClose: () => void;
}

function GeometryForm({ placement, onApply }: { readonly placement: Placement; readonly onApply: (changes: Partial<Geometry>) => void }) {
  const [draft, setDraft] = useState<Geometry>(() => geometryOf(placement));
  const current = geometryOf(placement);
  const note = sharedMoveNote(placement);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const changes = changedGeometry(placement, draft);
    if (changes !== undefined) onApply(changes);
  };
  return (
    <form className="placement-geometry" onSubmit={submit}>
      {GEOMETRY_KEYS.map((key) => (
        <label key={key} className="placement-field">
          <span>{FIELD_LABELS[key]}</span>
          <ScrubNumber
            value={draft[key]}
            {...geometryBounds(key, current[key])}
            step="any"
            required
            aria-label={FIELD_LABELS[key]}
            onEdit={(value) => setDraft((shown) => ({ ...shown, [key]: value }))}
            onScrub={(value, final) => {
              if (final && value !== null) setDraft((shown) => ({ ...shown, [key]: value }));
            }}
          />
          <span className="placement-unit">{key === 'rotation' ? '°' : 'px'}</span>
        </label>
      ))}
      {note === undefined ? null : <p className="placement-note">{note}</p>}
      <button type="submit">Apply placement</button>
    </form>
  );
}

function MoveForm({ document, placement, onMove }: { readonly document: WorkspaceDocument; readonly placement: Placement; readonly onMove: (boardId: Id) => void }) {
  const [target, setTarget] = useState('');
  const dropdownRef = useRef<HTMLButtonElement>(null);
  const options = moveTargets(document, placement.id);
  if (options.length === 0) return null;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (target === '' || !options.some((option) => option.value === target)) {
      dropdownRef.current?.click();
      return;
    }
    onMove(target);
  };
  return (
    <form className="placement-transfer" onSubmit={submit} noValidate>
      <Dropdown
        ref={dropdownRef}
        label="Move to board"
        placeholder="Choose board"
        required
        value={target}
        options={options}
        onChange={setTarget}
      />
      <button type="submit">Move placement</button>
    </form>
  );
}

export function ArrangeDialog({ document, placement, transferOnly, onApply, onMove, onClose }: ArrangeDialogProps) {
  const title = transferOnly ? 'Move to board' : `Arrange ${titleOrUntitled(ownMember(document.objects, placement.objectId)?.title)}`;
  return (
    <Dialog title={title} className="workspace-utility placement-dialog" onClose={onClose}>
      <div className="workspace-utility-body">
        {transferOnly ? null : <GeometryForm placement={placement} onApply={onApply} />}
        <MoveForm document={document} placement={placement} onMove={onMove} />
      </div>
    </Dialog>
  );
}
