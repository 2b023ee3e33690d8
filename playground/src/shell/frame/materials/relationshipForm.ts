// What the relationship form offers and what saving it commits: a new
// relationship (drawn as a connection when the form was opened for two
// placements that can be joined), or the changes to an existing one.

import { RELATIONSHIP_TYPES, ownMember, type Id, type RelationshipType, type WorkspaceDocument } from '../../../model/document';
import type { Command } from '../../../model/reducer';
import { edgeMaterials } from '../../../model/relationships';
import { isTrashed, titleOrUntitled } from './materialOpening';

export const RELATIONSHIP_LABEL_MAX_CHARS = 80;
export const RELATIONSHIP_NOTE_MAX_CHARS = 3_000;
export const RELATIONSHIP_SAVED = 'Relationship saved';
export const REMOVAL_WARNING = 'Removing the relationship also removes its lines from all boards.';
export const DEFAULT_RELATIONSHIP_TYPE: RelationshipType = 'related_to';

/** How the form was opened: to add from a material, or to edit a stored relationship. */
export type RelationshipFormTarget =
  | { readonly kind: 'add'; readonly from: Id; readonly to?: Id; readonly placements?: { readonly from: Id; readonly to: Id } }
  | { readonly kind: 'edit'; readonly id: Id; readonly edgeId?: Id };

export interface RelationshipFormValues {
  readonly from: Id;
  readonly to: Id;
  readonly type: RelationshipType;
  readonly label: string;
  readonly note: string;
}

export function isRelationshipType(value: string): value is RelationshipType {
  return (RELATIONSHIP_TYPES as readonly string[]).includes(value);
}

/** Materials outside the Trash a new relationship may point to, filtered by title; the chosen one always stays. */
export function relationshipTargets(
  document: WorkspaceDocument,
  from: Id,
  search: string,
  chosen: Id | undefined,
): { value: Id; label: string }[] {
  const needle = search.trim().toLowerCase();
  return Object.entries(document.objects)
    .filter(([id, material]) => {
      if (id === from || isTrashed(document, id)) return false;
      return id === chosen || material.title.toLowerCase().includes(needle);
    })
    .map(([id, material]) => ({ value: id, label: titleOrUntitled(material.title) }));
}

/** The command that saving commits; undefined while no target is chosen. */
export function relationshipSaveCommand(
  target: RelationshipFormTarget,
  values: RelationshipFormValues,
  newId: () => Id,
): Command | undefined {
  if (values.to === '') return undefined;
  const label = values.type === 'custom' ? values.label.trim() : undefined;
  const note = values.note.trim();
  if (target.kind === 'edit') {
    return {
      type: 'editRelationship',
      id: target.id,
      fields: { type: values.type, ...(label === undefined ? {} : { label }), note, direction: { from: values.from, to: values.to } },
    };
  }
  const relationship = {
    id: newId(),
    from: values.from,
    to: values.to,
    type: values.type,
    ...(label === undefined ? {} : { label }),
    note,
  };
  if (target.placements === undefined) return { type: 'addRelationship', relationship };
  return {
    type: 'connect',
    edge: { id: newId(), from: target.placements.from, to: target.placements.to, label: '', fromSide: 'right', toSide: 'left' },
    relationship,
  };
}

/** The values the form opens with: an existing relationship's, else a fresh "Related to". */
export function initialRelationshipValues(document: WorkspaceDocument, target: RelationshipFormTarget): RelationshipFormValues | undefined {
  if (target.kind === 'add') return { from: target.from, to: target.to ?? '', type: DEFAULT_RELATIONSHIP_TYPE, label: '', note: '' };
  const relationship = ownMember(document.relationships, target.id);
  if (relationship === undefined) return undefined;
  // Opened from a connection, the form reads the way the line on the board runs.
  const edge = target.edgeId === undefined ? undefined : document.edges.find((each) => each.id === target.edgeId);
  const ends = edge === undefined ? undefined : edgeMaterials(document, edge);
  const reversed = ends !== undefined && ends.from === relationship.to && ends.to === relationship.from;
  return {
    from: reversed ? relationship.to : relationship.from,
    to: reversed ? relationship.from : relationship.to,
    type: relationship.type,
    label: relationship.label ?? '',
    note: relationship.note ?? '',
  };
}
