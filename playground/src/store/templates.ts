// Finding templates and making boards from them. A board made from a
// template is built with the reducer's own commands, so it is checked the way
// every edit is, and comes back as one candidate document.

import {
  boardOf,
  currentBoardId,
  switchBoard,
  type BoardAppearance,
  type Id,
  type WorkspaceDocument,
} from '../model/document';
import { CommandReducer, type Command } from '../model/reducer';
import { PROJECT_TYPE_LABELS, TECHNIQUE_LABELS, TEMPLATE_CATALOG, type ProjectType, type Technique, type TemplateEntry } from './templateCatalog';

export const TEMPLATE_UNAVAILABLE = 'This template is unavailable.';
export const INVALID_TEMPLATE_REQUEST = 'Invalid template request.';
export const NESTED_TEMPLATE_PARENT_MISSING = 'Choose a board template for an existing parent.';
export const TEMPLATE_BOARD_REFUSED = 'Could not allocate template identities.';
const TITLE_MAX_CHARS = 100;
const NESTED_BOARD_ROLE = 'Nested board';
const NESTED_CARD_SIZE = { w: 315, h: 175 } as const;

export type ContentMode = 'structure' | 'example';

export interface TemplateFilter {
  readonly query?: string;
  readonly project?: ProjectType;
  readonly technique?: Technique;
  readonly featured?: boolean;
}

function searchableText(entry: TemplateEntry): string {
  return [
    entry.title,
    entry.description,
    ...entry.categories.map((key) => PROJECT_TYPE_LABELS[key]),
    ...entry.techniques.map((key) => TECHNIQUE_LABELS[key]),
  ]
    .join(' ')
    .toLowerCase();
}

/** The templates whose text holds every query word, within the chosen project type, technique and featured set. */
export function findTemplates(filter: TemplateFilter, catalog: readonly TemplateEntry[] = TEMPLATE_CATALOG): TemplateEntry[] {
  const terms = (filter.query ?? '').toLowerCase().trim().split(/\s+/).filter((term) => term !== '');
  return catalog.filter((entry) => {
    if (filter.project !== undefined && !entry.categories.includes(filter.project)) return false;
    if (filter.technique !== undefined && !entry.techniques.includes(filter.technique)) return false;
    if (filter.featured === true && entry.featured !== true) return false;
    const text = searchableText(entry);
    return terms.every((term) => text.includes(term));
  });
}

export interface TemplateRequest {
  readonly id: string;
  readonly version: number;
  readonly title: string;
  readonly contentMode: ContentMode;
  /** The new board's id. */
  readonly requestId: Id;
  /** A board that receives a card linking to the new board, at the point. */
  readonly parent?: { readonly boardId: Id; readonly point: { readonly x: number; readonly y: number } };
  readonly appearance: BoardAppearance;
}

export interface InstantiatedTemplate {
  readonly doc: WorkspaceDocument;
  /** The board to open. */
  readonly entry: Id;
  readonly created: boolean;
}

function apply(document: WorkspaceDocument, command: Command): WorkspaceDocument {
  const next = CommandReducer(document, command);
  if (next === document) throw new Error(TEMPLATE_BOARD_REFUSED);
  return next;
}

/** The template's cards, sections and connections, made on the board that is current in the document. */
function fillBoard(document: WorkspaceDocument, entry: TemplateEntry, mode: ContentMode, newId: () => Id): WorkspaceDocument {
  let filled = document;
  const placementOf = new Map<string, Id>();
  const materialOf = new Map<string, Id>();
  for (const section of entry.layout.sections ?? []) {
    const { key: _key, ...geometry } = section;
    filled = apply(filled, { type: 'section', section: { id: newId(), ...geometry } });
  }
  for (const card of entry.layout.cards) {
    const materialId = newId();
    const placementId = newId();
    materialOf.set(card.key, materialId);
    placementOf.set(card.key, placementId);
    filled = apply(filled, {
      type: 'add',
      object: {
        id: materialId,
        kind: card.kind,
        title: card.title,
        body: mode === 'example' ? card.example : card.body,
        role: '',
        ...(card.tone === undefined ? {} : { tone: card.tone }),
      },
      placement: { id: placementId, objectId: materialId, x: card.x, y: card.y, w: card.w, h: card.h, rotation: 0 },
    });
  }
  for (const edge of entry.layout.edges ?? []) {
    const from = materialOf.get(edge.from) ?? '';
    const to = materialOf.get(edge.to) ?? '';
    const labelled = edge.label !== undefined;
    filled = apply(filled, {
      type: 'connect',
      edge: {
        id: newId(),
        from: placementOf.get(edge.from) ?? '',
        to: placementOf.get(edge.to) ?? '',
        label: edge.label ?? '',
        ...(labelled ? {} : { showLabel: false }),
      },
      relationship: labelled
        ? { id: newId(), from, to, type: 'custom', label: edge.label }
        : { id: newId(), from: from < to ? from : to, to: from < to ? to : from, type: 'related_to' },
    });
  }
  return filled;
}

/**
 * A new board made from the template: the root of a new project, or nested in
 * the parent through a card at the point. The current board stays current.
 */
export function instantiateTemplate(document: WorkspaceDocument, request: TemplateRequest, newId: () => Id): InstantiatedTemplate {
  const title = request.title.trim();
  if (title === '' || title.length > TITLE_MAX_CHARS || request.requestId === '') throw new Error(INVALID_TEMPLATE_REQUEST);
  const entry = TEMPLATE_CATALOG.find((each) => each.id === request.id && each.version === request.version);
  if (entry === undefined) throw new Error(TEMPLATE_UNAVAILABLE);
  const shown = currentBoardId(document);
  let made: WorkspaceDocument;
  if (request.parent === undefined) {
    made = apply(document, { type: 'addProject', appearance: request.appearance, project: { id: newId(), title, rootBoardId: request.requestId } });
  } else {
    if (boardOf(document, request.parent.boardId) === undefined) throw new Error(NESTED_TEMPLATE_PARENT_MISSING);
    const materialId = newId();
    const onParent = switchBoard(document, request.parent.boardId);
    made = apply(onParent, {
      type: 'addBoard',
      appearance: request.appearance,
      boardId: request.requestId,
      object: { id: materialId, kind: 'board', title, body: '', role: NESTED_BOARD_ROLE },
      placement: { id: `p-${materialId}`, objectId: materialId, ...request.parent.point, ...NESTED_CARD_SIZE, rotation: 0 },
    });
  }
  const filled = fillBoard(switchBoard(made, request.requestId), entry, request.contentMode, newId);
  return { doc: switchBoard(filled, shown), entry: request.requestId, created: true };
}
