// The form that adds a typed relationship from a material, or edits or
// removes a stored one. The frame commits what it hands over.

import { useState, type FormEvent } from 'react';
import { ownMember, RELATIONSHIP_TYPES, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Command } from '../../../model/reducer';
import { relationshipTypeLabels } from '../../../model/relationships';
import { Dialog, Dropdown } from '../../controls';
import { titleOrUntitled } from './materialOpening';
import {
  RELATIONSHIP_LABEL_MAX_CHARS,
  RELATIONSHIP_NOTE_MAX_CHARS,
  REMOVAL_WARNING,
  initialRelationshipValues,
  isRelationshipType,
  relationshipSaveCommand,
  relationshipTargets,
  type RelationshipFormTarget,
  type RelationshipFormValues,
} from './relationshipForm';

const TYPE_OPTIONS = RELATIONSHIP_TYPES.map((type) => ({ value: type, label: relationshipTypeLabels[type] }));

export interface RelationshipFormProps {
  readonly document: WorkspaceDocument;
  readonly target: RelationshipFormTarget;
  /** Commits; answers whether the reducer took it, the form staying open when not. */
  readonly onSave: (command: Command) => boolean;
  readonly onRemove: (relationshipId: Id) => void;
  readonly onClose: () => void;
}

export function RelationshipForm({ document, target, onSave, onRemove, onClose }: RelationshipFormProps) {
  const [values, setValues] = useState<RelationshipFormValues | undefined>(() => initialRelationshipValues(document, target));
  const [search, setSearch] = useState('');
  const [confirmingRemoval, setConfirmingRemoval] = useState(false);
  if (values === undefined) return null;
  const editing = target.kind === 'edit';
  const fixedTarget = editing || target.to !== undefined;
  const change = (fields: Partial<RelationshipFormValues>) => setValues({ ...values, ...fields });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const command = relationshipSaveCommand(target, values, () => crypto.randomUUID());
    if (command !== undefined) onSave(command);
  };
  return (
    <Dialog title={editing ? 'Edit relationship' : 'Add relationship'} className="workspace-utility" onClose={onClose}>
      <form className="workspace-utility-body relationship-form" onSubmit={submit}>
        <p>
          <strong>{titleOrUntitled(ownMember(document.objects, values.from)?.title)}</strong>
          {fixedTarget ? ` → ${titleOrUntitled(ownMember(document.objects, values.to)?.title)}` : null}
        </p>
        {fixedTarget ? null : (
          <>
            <input
              aria-label="Find relationship target"
              placeholder="Find material…"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            <div className="relationship-field">
              <span>To</span>
              <Dropdown
                label="Relationship target"
                placeholder="Choose material"
                required
                value={values.to}
                options={relationshipTargets(document, values.from, search, values.to === '' ? undefined : values.to)}
                onChange={(to) => change({ to })}
              />
            </div>
          </>
        )}
        <div className="relationship-field">
          <span>Relationship</span>
          <Dropdown
            label="Relationship type"
            value={values.type}
            options={TYPE_OPTIONS}
            onChange={(type) => {
              if (isRelationshipType(type)) change({ type });
            }}
          />
        </div>
        {values.type === 'custom' ? (
          <input
            aria-label="Relationship name"
            placeholder="Name the relationship"
            required
            maxLength={RELATIONSHIP_LABEL_MAX_CHARS}
            value={values.label}
            onChange={(event) => change({ label: event.target.value })}
          />
        ) : null}
        <textarea
          aria-label="Relationship note"
          placeholder="Why do these belong together?"
          maxLength={RELATIONSHIP_NOTE_MAX_CHARS}
          value={values.note}
          onChange={(event) => change({ note: event.target.value })}
        />
        {target.kind === 'edit' ? (
          <div className="relationship-removal">
            {confirmingRemoval ? <p>{REMOVAL_WARNING}</p> : null}
            <button type="button" onClick={() => (confirmingRemoval ? onRemove(target.id) : setConfirmingRemoval(true))}>
              {confirmingRemoval ? 'Confirm removal' : 'Remove relationship'}
            </button>
          </div>
        ) : null}
        <button type="submit" disabled={values.to === ''}>
          Save relationship
        </button>
      </form>
    </Dialog>
  );
}
