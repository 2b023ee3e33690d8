// Turning one catalog entry into a self-contained workspace fragment: the
// main board at the top level, each child board under its key, and every id
// derived from the board's prefix and the card's key, so building the same
// template twice gives the same fragment.

import { CARD_TONE_IDS } from '../../board/cards';
import type { Board, Edge, Placement, Relationship, Section, WorkspaceDocument } from '../../model/document';
import { materialLink } from '../../model/document';
import type { Material } from '../../model/material';
import { validateWorkspace } from '../../model/validate';
import { EXAMPLE_IMAGE_URLS, EXAMPLE_IMAGES, type ExampleImage, type TemplateCard, type TemplateEntry, type TemplateLayout } from '../templateCatalog';

export type ContentMode = 'structure' | 'example';

export const UNKNOWN_CONTENT_MODE = 'Unknown template content mode.';
const ROOT_PREFIX = 'root';
const NESTED_BOARD_ROLE = 'Nested board';
const EXAMPLE_IMAGE_TYPE = 'image/jpeg';

/** Looks an entry up; failing with the catalog's own text is the caller's job. */
export type TemplateLookup = (id: string, version: number) => TemplateEntry;

function imageFor(key: string | undefined): ExampleImage | undefined {
  return EXAMPLE_IMAGES.find((image) => image.key === key);
}

function cardBody(card: TemplateCard, mode: ContentMode): string {
  return (mode === 'example' ? card.example ?? card.body : card.body) ?? '';
}

function materialOf(card: TemplateCard, prefix: string, mode: ContentMode): Material {
  const id = `${prefix}-o-${card.key}`;
  const image = mode === 'example' && card.slot === true ? imageFor(card.exampleMedia) : undefined;
  return {
    id,
    kind: card.kind,
    title: card.title,
    body: cardBody(card, mode),
    role: card.kind === 'board' ? NESTED_BOARD_ROLE : '',
    ...(card.tone === undefined ? {} : { tone: card.tone }),
    ...(card.color === undefined ? {} : { color: card.color }),
    ...(card.slot === undefined ? {} : { slot: card.slot }),
    ...(card.target === undefined ? {} : { targetBoardId: card.target }),
    ...(card.items === undefined ? {} : { items: card.items.map((text, index) => ({ id: `${id}-i-${index}`, text, checked: false })) }),
    ...(image === undefined ? {} : { mediaHash: image.hash, mediaType: EXAMPLE_IMAGE_TYPE, filename: image.filename, altText: image.altText }),
  };
}

function placementOf(card: TemplateCard, prefix: string): Placement {
  return {
    id: `${prefix}-p-${card.key}`,
    objectId: `${prefix}-o-${card.key}`,
    x: card.x,
    y: card.y,
    w: card.w,
    h: card.h,
    rotation: card.rotation ?? 0,
    ...(card.group === undefined ? {} : { groupId: `${prefix}-${card.group}` }),
  };
}

interface BuiltBoard {
  readonly board: Board;
  readonly materials: Material[];
  readonly relationships: Relationship[];
}

function buildBoard(layout: TemplateLayout, prefix: string, title: string, mode: ContentMode): BuiltBoard {
  const managed = new Set((layout.sections ?? []).filter((section) => section.layout === 'vertical').map((section) => section.key));
  const endOf = (key: string) => (managed.has(key) ? `${prefix}-s-${key}` : `${prefix}-p-${key}`);
  const sections: Section[] = (layout.sections ?? []).map((section) => ({
    id: `${prefix}-s-${section.key}`,
    title: section.title,
    x: section.x,
    y: section.y,
    w: section.w,
    h: section.h,
    ...(section.tone === undefined ? {} : { tone: section.tone }),
    ...(section.layout === undefined ? {} : { layout: section.layout, children: (section.children ?? []).map((key) => `${prefix}-p-${key}`) }),
  }));
  const relationships: Relationship[] = [];
  const edges: Edge[] = (layout.edges ?? []).map((edge, index) => {
    const linksMaterials = !managed.has(edge.from) && !managed.has(edge.to);
    const relationshipId = `${prefix}-r-${index}`;
    if (linksMaterials) {
      const from = `${prefix}-o-${edge.from}`;
      const to = `${prefix}-o-${edge.to}`;
      relationships.push(
        edge.label === undefined
          ? { id: relationshipId, from: from < to ? from : to, to: from < to ? to : from, type: 'related_to' }
          : { id: relationshipId, from, to, type: 'custom', label: edge.label },
      );
    }
    return {
      id: `${prefix}-e-${index}`,
      from: endOf(edge.from),
      to: endOf(edge.to),
      label: edge.label ?? '',
      ...(edge.label === undefined ? { showLabel: false } : {}),
      ...(edge.fromSide === undefined ? {} : { fromSide: edge.fromSide }),
      ...(edge.toSide === undefined ? {} : { toSide: edge.toSide }),
      ...(linksMaterials ? { relationshipId } : {}),
    };
  });
  return {
    board: { boardTitle: title, placements: layout.cards.map((card) => placementOf(card, prefix)), edges, sections },
    materials: layout.cards.map((card) => materialOf(card, prefix, mode)),
    relationships,
  };
}

function appendExampleLinks(entry: TemplateEntry, materials: Map<string, Material>): void {
  for (const link of entry.exampleLinks ?? []) {
    const sourceId = `${link.fromBoard}-o-${link.from}`;
    const source = materials.get(sourceId);
    if (source === undefined) continue;
    const target = materialLink(`${link.toBoard}-o-${link.to}`);
    materials.set(sourceId, { ...source, body: `${source.body}\n\n[${link.label}](${target})` });
  }
}

/**
 * The fragment a template makes: its main board current, each child board
 * under its key, fictional examples or prompts by mode. Throws when the
 * result is not a valid workspace, which a validated catalog never gives.
 */
export function buildFragment(lookup: TemplateLookup, id: string, version: number, mode: ContentMode, title?: string): WorkspaceDocument {
  if (mode !== 'structure' && mode !== 'example') throw new Error(UNKNOWN_CONTENT_MODE);
  const entry = lookup(id, version);
  const children = (entry.children ?? []).map((reference) => ({ reference, recipe: lookup(reference.id, reference.version) }));
  const main = buildBoard(entry.layout, ROOT_PREFIX, title ?? entry.title, mode);
  const nested = children.map(({ reference, recipe }) => ({ key: reference.key, built: buildBoard(recipe.layout, reference.key, reference.title, mode) }));
  const all = [main, ...nested.map(({ built }) => built)];
  const materials = new Map(all.flatMap((built) => built.materials).map((material) => [material.id, material]));
  if (mode === 'example') appendExampleLinks(entry, materials);
  const schema = Math.max(entry.schemaVersion, ...children.map(({ recipe }) => recipe.schemaVersion)) as 1 | 2;
  const fragment: WorkspaceDocument = {
    version: schema,
    boardTitle: main.board.boardTitle,
    placements: main.board.placements,
    edges: main.board.edges,
    sections: main.board.sections ?? [],
    objects: Object.fromEntries(materials),
    boards: Object.fromEntries(nested.map(({ key, built }) => [key, built.board])),
    relationships: Object.fromEntries(all.flatMap((built) => built.relationships).map((relationship) => [relationship.id, relationship])),
  };
  return validateWorkspace(fragment);
}

/** The fragment with each example image's hash replaced by the picture itself, for previews. */
export function exampleImageDocument(fragment: WorkspaceDocument): WorkspaceDocument {
  const objects = Object.entries(fragment.objects).map(([id, material]) => {
    const url = material.mediaHash === undefined ? undefined : EXAMPLE_IMAGE_URLS.get(material.mediaHash);
    if (url === undefined) return [id, material] as const;
    const { mediaHash: _hash, ...rest } = material;
    return [id, { ...rest, image: url }] as const;
  });
  return { ...fragment, objects: Object.fromEntries(objects) };
}

/** Whether a tone is one the board's card palette draws. */
export function isCardTone(tone: unknown): boolean {
  return typeof tone === 'string' && CARD_TONE_IDS.includes(tone);
}
