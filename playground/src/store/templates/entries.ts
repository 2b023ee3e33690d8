// Small builders for catalog entries, so each group file reads as content.

import type { ChildReference, ExampleLink, ProjectType, Technique, TemplateEntry, TemplateLayout } from './types';

interface Listing {
  readonly title: string;
  readonly description: string;
  readonly categories: readonly ProjectType[];
  readonly techniques: readonly Technique[];
  readonly featured?: true;
}

function schemaFor(version: number, layout: TemplateLayout): 1 | 2 {
  const needsTwo =
    layout.cards.some((card) => !['note', 'document', 'board'].includes(card.kind) || card.exampleMedia !== undefined) ||
    (layout.sections ?? []).some((section) => section.layout === 'vertical');
  return needsTwo || version > 1 ? 2 : 1;
}

export function recipe(id: string, version: number, listing: Listing, layout: TemplateLayout): TemplateEntry {
  return { schemaVersion: schemaFor(version, layout), id, version, kind: 'recipe', ...listing, layout };
}

/** A recipe made only as a kit's child: never listed, so it has no filters. */
export function hiddenRecipe(id: string, version: number, title: string, description: string, layout: TemplateLayout): TemplateEntry {
  return { schemaVersion: schemaFor(version, layout), id, version, kind: 'recipe', title, description, categories: [], techniques: [], hidden: true, layout };
}

export function kit(
  id: string,
  version: number,
  listing: Listing,
  children: readonly ChildReference[],
  layout: TemplateLayout,
  exampleLinks: readonly ExampleLink[] = [],
): TemplateEntry {
  return {
    schemaVersion: schemaFor(version, layout),
    id,
    version,
    kind: 'kit',
    ...listing,
    children,
    layout,
    ...(exampleLinks.length > 0 ? { exampleLinks } : {}),
  };
}

export function child(key: string, id: string, version: number, title: string): ChildReference {
  return { key, id, version, title };
}
