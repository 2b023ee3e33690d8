/**
 * The reducer's commands that act on sections and columns of the current
 * board: adding, moving and changing a section, filing cards into columns
 * and out of them, removing a section and duplicating a column with its cards.
 * The same contract as `boardCommands`: a refused command returns the same
 * document, an accepted one shares every record it did not change.
 */

import { addConnection } from '../board/connections';
import { isColumn, type PlacementGeometry, reparentPlacements } from '../board/layout';
import { moveSectionContents } from '../board/sections';
import { placementOf, reduceRemove, sectionOf } from './boardRecords';
import { isInTrash } from './commandRecords';
import {
  type Edge,
  type Id,
  type IdMap,
  ownMember,
  type Placement,
  remapMaterialLinks,
  type Section,
  type WorkspaceDocument,
} from './document';
import type { Material, SourceRevision } from './material';
import { remapRichTextLinks } from './richText';

export interface SectionCommand {
  readonly type: 'section';
  readonly section: Section;
  /** Stacks drawn expanded, whose members a moved frame carries one by one. */
  readonly expanded?: readonly Id[];
}

export interface ReparentSectionCommand {
  readonly type: 'reparentSection';
  readonly ids: readonly Id[];
  readonly sectionId?: Id;
  readonly index?: number;
  readonly positions?: IdMap<PlacementGeometry>;
  readonly allowCollapsed?: boolean;
}

export interface RemoveSectionCommand {
  readonly type: 'removeSection';
  readonly id: Id;
  readonly removeChildren?: boolean;
}

export interface DuplicateSectionCommand {
  readonly type: 'duplicateSection';
  readonly id: Id;
  readonly newId: Id;
  readonly x?: number;
  /** Gives a fresh id on each call. */
  readonly nextId: () => Id;
}

/** Gap between a column and its duplicate when no position is given. */
const DUPLICATE_COLUMN_SPACING_UNITS = 38;

function sameSection(a: Section, b: Section): boolean {
  const names = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...names].every((name) => {
    const first = a[name as keyof Section];
    const second = b[name as keyof Section];
    if (Array.isArray(first) && Array.isArray(second)) {
      return first.length === second.length && first.every((id, index) => id === second[index]);
    }
    return first === second;
  });
}

/** A moved frame carries what lies inside it; a column's members follow it through the layout anyway. */
export function reduceSection(document: WorkspaceDocument, command: SectionCommand): WorkspaceDocument {
  const { section } = command;
  const sections = document.sections ?? [];
  const position = sections.findIndex((existing) => existing.id === section.id);
  const existing = sections[position];
  if (existing !== undefined && sameSection(existing, section)) return document;
  const frameMoved =
    existing !== undefined &&
    !isColumn(existing) &&
    !isColumn(section) &&
    (existing.x !== section.x || existing.y !== section.y);
  const carried = frameMoved ? moveSectionContents(document, existing, section, command.expanded ?? []) : document;
  const carriedSections = carried.sections ?? [];
  const replaced =
    existing === undefined
      ? [...carriedSections, section]
      : carriedSections.map((candidate, index) => (index === position ? section : candidate));
  return { ...carried, sections: replaced, ...(isColumn(section) && { version: 2 }) };
}

export function reduceReparentSection(
  document: WorkspaceDocument,
  command: ReparentSectionCommand,
): WorkspaceDocument {
  const { ids, sectionId, index, positions, allowCollapsed } = command;
  return reparentPlacements(document, { ids, sectionId, index, positions, allowCollapsed });
}

/** Members go back to the canvas where the column draws them, so a collapsed column is opened first. */
function releaseMembers(document: WorkspaceDocument, column: Section): WorkspaceDocument {
  const members = (column.children ?? []).filter((id) => placementOf(document, id) !== undefined);
  if (members.length === 0) return document;
  const expanded: WorkspaceDocument = {
    ...document,
    sections: (document.sections ?? []).map((section) =>
      section === column ? { ...section, collapsed: false } : section,
    ),
  };
  const released = reparentPlacements(expanded, { ids: members });
  return released === expanded ? document : { ...released, sections: document.sections };
}

export function reduceRemoveSection(document: WorkspaceDocument, command: RemoveSectionCommand): WorkspaceDocument {
  const section = sectionOf(document, command.id);
  if (section === undefined) return document;
  const members = isColumn(section) ? (section.children ?? []) : [];
  const emptied =
    command.removeChildren === true ? reduceRemove(document, { ids: members }) : releaseMembers(document, section);
  const edges = emptied.edges.filter((edge) => edge.from !== command.id && edge.to !== command.id);
  return {
    ...emptied,
    sections: (emptied.sections ?? []).filter((candidate) => candidate.id !== command.id),
    edges: edges.length === emptied.edges.length ? emptied.edges : edges,
  };
}

interface ColumnCopy {
  readonly members: readonly Placement[];
  readonly placementIds: ReadonlyMap<Id, Id>;
  readonly materialIds: ReadonlyMap<Id, Id>;
  readonly revisionIds: ReadonlyMap<Id, Id>;
}

/** New ids for the column's members outside the Trash, their distinct materials and those materials' revisions. */
function columnCopyIds(document: WorkspaceDocument, column: Section, nextId: () => Id): ColumnCopy {
  const children = new Set(column.children ?? []);
  const members = document.placements.filter(
    (placement) => children.has(placement.id) && !isInTrash(document, placement.objectId),
  );
  const placementIds = new Map(members.map((placement) => [placement.id, nextId()] as const));
  const materialIds = new Map<Id, Id>();
  for (const { objectId } of members) {
    if (!materialIds.has(objectId) && ownMember(document.objects, objectId) !== undefined) {
      materialIds.set(objectId, nextId());
    }
  }
  const revisionIds = new Map<Id, Id>();
  for (const [revisionId, revision] of Object.entries(document.sourceRevisions ?? {})) {
    if (materialIds.has(revision.sourceId)) revisionIds.set(revisionId, nextId());
  }
  return { members, placementIds, materialIds, revisionIds };
}

function mappedId(ids: ReadonlyMap<Id, Id>, id: Id | undefined): Id | undefined {
  return id === undefined ? undefined : (ids.get(id) ?? id);
}

function copiedMaterial(material: Material, copy: ColumnCopy, newId: Id, nextId: () => Id): Material {
  const { materialIds, revisionIds } = copy;
  const richText = material.richText === undefined ? undefined : remapRichTextLinks(material.richText, materialIds);
  return {
    ...material,
    id: newId,
    body: remapMaterialLinks(material.body, materialIds),
    ...(richText !== undefined && { richText }),
    ...(material.items !== undefined && { items: material.items.map((item) => ({ ...item, id: nextId() })) }),
    ...(material.sourceId !== undefined && { sourceId: mappedId(materialIds, material.sourceId) }),
    ...(material.activeRevisionId !== undefined && {
      activeRevisionId: mappedId(revisionIds, material.activeRevisionId),
    }),
    ...(material.evidence !== undefined && {
      evidence: { ...material.evidence, revisionId: mappedId(revisionIds, material.evidence.revisionId) ?? '' },
    }),
  };
}

function copiedRevisions(document: WorkspaceDocument, copy: ColumnCopy): (readonly [Id, SourceRevision])[] {
  return [...copy.revisionIds].flatMap(([oldId, newId]) => {
    const revision = ownMember(document.sourceRevisions, oldId);
    if (revision === undefined) return [];
    return [[newId, { ...revision, id: newId, sourceId: mappedId(copy.materialIds, revision.sourceId) ?? '' }]];
  });
}

/** Connections between copied ends are connected again between the copies, with copies of their relationships. */
function withCopiedConnections(
  document: WorkspaceDocument,
  endIds: ReadonlyMap<Id, Id>,
  nextId: () => Id,
): WorkspaceDocument {
  let result = document;
  for (const edge of document.edges) {
    const from = endIds.get(edge.from);
    const to = endIds.get(edge.to);
    if (from === undefined || to === undefined) continue;
    const { relationshipId, ...plain } = edge;
    const copy: Edge = { ...plain, id: nextId(), from, to };
    const relationship = relationshipId === undefined ? undefined : ownMember(document.relationships, relationshipId);
    result = addConnection(result, copy, relationship === undefined ? undefined : { ...relationship, id: nextId() });
  }
  return result;
}

export function reduceDuplicateSection(
  document: WorkspaceDocument,
  command: DuplicateSectionCommand,
): WorkspaceDocument {
  const { id, newId, x, nextId } = command;
  const column = sectionOf(document, id);
  if (column === undefined || !isColumn(column)) return document;
  const copy = columnCopyIds(document, column, nextId);
  const materials = [...copy.materialIds].flatMap(([oldId, copiedId]) => {
    const material = ownMember(document.objects, oldId);
    return material === undefined ? [] : [[copiedId, copiedMaterial(material, copy, copiedId, nextId)] as const];
  });
  const placements = copy.members.map((placement) => ({
    ...placement,
    id: copy.placementIds.get(placement.id) ?? placement.id,
    objectId: copy.materialIds.get(placement.objectId) ?? placement.objectId,
  }));
  const newColumn: Section = {
    ...column,
    id: newId,
    x: x ?? column.x + column.w + DUPLICATE_COLUMN_SPACING_UNITS,
    collapsed: false,
    children: (column.children ?? []).flatMap((childId) => copy.placementIds.get(childId) ?? []),
  };
  const revisions = copiedRevisions(document, copy);
  const duplicated: WorkspaceDocument = {
    ...document,
    sections: [...(document.sections ?? []), newColumn],
    objects: materials.length === 0 ? document.objects : { ...document.objects, ...Object.fromEntries(materials) },
    placements: placements.length === 0 ? document.placements : [...document.placements, ...placements],
    ...(revisions.length > 0 && {
      sourceRevisions: { ...document.sourceRevisions, ...Object.fromEntries(revisions) },
    }),
  };
  const endIds = new Map([...copy.placementIds, [id, newId]]);
  return withCopiedConnections(duplicated, endIds, nextId);
}
