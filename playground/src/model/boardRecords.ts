/**
 * Lookups and the removal of cards on the current board that both the board
 * and the section commands build on. They live apart from either so that the
 * board's command union may name the section commands while the section
 * commands use these.
 */

import { dropLoneMembership } from '../board/groups';
import { removeFromColumns } from '../board/layout';
import type { Id, Placement, Section, WorkspaceDocument } from './document';

export function placementOf(document: WorkspaceDocument, id: Id): Placement | undefined {
  return document.placements.find((placement) => placement.id === id);
}

export function sectionOf(document: WorkspaceDocument, id: Id): Section | undefined {
  return (document.sections ?? []).find((section) => section.id === id);
}

/** Always a new document, even when no id matches: the caller asked for a removal. */
export function reduceRemove(document: WorkspaceDocument, command: { readonly ids: readonly Id[] }): WorkspaceDocument {
  const removed = new Set(command.ids);
  const kept = document.placements.filter((placement) => !removed.has(placement.id));
  const keptEdges = document.edges.filter((edge) => !removed.has(edge.from) && !removed.has(edge.to));
  return {
    ...document,
    placements: kept.length === document.placements.length ? document.placements : dropLoneMembership(kept),
    edges: keptEdges.length === document.edges.length ? document.edges : keptEdges,
    ...(document.sections !== undefined && { sections: removeFromColumns(document.sections, command.ids) }),
  };
}
