// The catalog's own rules, checked once at load: a template that breaks one
// would make boards the workspace rejects, so the front end refuses to start
// rather than offer it.

import { isCardTone } from './build';
import { EXAMPLE_IMAGES, PROJECT_TYPE_LABELS, TECHNIQUE_LABELS, type TemplateCard, type TemplateEntry, type TemplateSection } from '../templateCatalog';

const KEY_PATTERN = /^[a-z][a-z0-9-]{0,59}$/;
const TITLE_MAX = 100;
const DESCRIPTION_MAX = 260;
const TEXT_MAX = 2_000;
const GEOMETRY_MAX = 10_000;
const MAX_CHILDREN = 12;
const MAX_CARDS = 80;
const MAX_ITEMS = 200;
const ITEM_MAX = 240;
const MANAGED_MIN_W = 240;
const SCHEMA_1_KINDS = ['note', 'document', 'board'];
const SCHEMA_2_KINDS = [...SCHEMA_1_KINDS, 'image', 'file', 'source', 'checklist', 'swatch'];
const SLOT_KINDS = ['image', 'file', 'source'];
const SIDES = ['left', 'right', 'top', 'bottom'];
const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;

class CatalogFault extends Error {}

function check(condition: boolean, message: string): void {
  if (!condition) throw new CatalogFault(message);
}

export function isTemplateKey(value: unknown): value is string {
  return typeof value === 'string' && KEY_PATTERN.test(value);
}

function isTitle(value: unknown, max = TITLE_MAX): boolean {
  return typeof value === 'string' && value.trim() !== '' && value.length <= max;
}

function isOptionalText(value: unknown, max = TEXT_MAX): boolean {
  return value === undefined || isTitle(value, max);
}

function isCoordinate(value: unknown): boolean {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= GEOMETRY_MAX;
}

function isBox(box: { readonly x: unknown; readonly y: unknown; readonly w: unknown; readonly h: unknown }): boolean {
  return isCoordinate(box.x) && isCoordinate(box.y) && isCoordinate(box.w) && isCoordinate(box.h) && (box.w as number) > 0 && (box.h as number) > 0;
}

function isValidCard(card: TemplateCard, schema: 1 | 2): boolean {
  const kinds = schema === 2 ? SCHEMA_2_KINDS : SCHEMA_1_KINDS;
  const items = card.items;
  return (
    isTitle(card.title) &&
    kinds.includes(card.kind) &&
    isBox(card) &&
    isOptionalText(card.body) &&
    isOptionalText(card.example) &&
    (card.tone === undefined || isCardTone(card.tone)) &&
    (card.kind === 'checklist'
      ? Array.isArray(items) && items.length <= MAX_ITEMS && items.every((item) => isTitle(item, ITEM_MAX))
      : items === undefined) &&
    (card.kind === 'swatch' ? typeof card.color === 'string' && COLOR_PATTERN.test(card.color) : card.color === undefined) &&
    (card.slot === undefined || (card.slot === true && SLOT_KINDS.includes(card.kind))) &&
    (card.rotation === undefined || (typeof card.rotation === 'number' && Number.isFinite(card.rotation))) &&
    (card.exampleMedia === undefined ||
      (schema === 2 && card.kind === 'image' && card.slot === true && EXAMPLE_IMAGES.some((image) => image.key === card.exampleMedia)))
  );
}

function checkIdentity(entry: TemplateEntry, seen: ReadonlySet<string>): string {
  const identity = `${entry.id}@${entry.version}`;
  check(
    (entry.schemaVersion === 1 || entry.schemaVersion === 2) &&
      isTemplateKey(entry.id) &&
      Number.isSafeInteger(entry.version) &&
      entry.version > 0 &&
      !seen.has(identity),
    'invalid or duplicate identity',
  );
  return identity;
}

function checkListing(entry: TemplateEntry): void {
  check((entry.kind === 'kit' || entry.kind === 'recipe') && isTitle(entry.title) && isTitle(entry.description, DESCRIPTION_MAX), 'invalid catalog entry');
  const known = (keys: unknown, labels: object) => Array.isArray(keys) && keys.every((key) => typeof key === 'string' && Object.hasOwn(labels, key));
  check(
    known(entry.categories, PROJECT_TYPE_LABELS) &&
      known(entry.techniques, TECHNIQUE_LABELS) &&
      (entry.hidden === true || (entry.categories.length > 0 && entry.techniques.length > 0)),
    'unknown catalog filter',
  );
}

function checkChildren(entry: TemplateEntry): void {
  const children = entry.children ?? [];
  check(entry.kind === 'kit' ? children.length >= 1 && children.length <= MAX_CHILDREN : entry.children === undefined || children.length === 0, 'invalid child list');
  const keys = new Set<string>();
  for (const reference of children) {
    check(isTemplateKey(reference.key) && !keys.has(reference.key) && isTitle(reference.title), 'invalid or duplicate child key');
    keys.add(reference.key);
  }
}

function checkCards(entry: TemplateEntry): void {
  const cards = entry.layout.cards;
  check(Array.isArray(cards) && cards.length >= 1 && cards.length <= MAX_CARDS, 'invalid card list');
  const keys = new Set<string>();
  for (const card of cards) {
    check(isTemplateKey(card.key) && !keys.has(card.key) && isValidCard(card, entry.schemaVersion), 'invalid card');
    keys.add(card.key);
  }
  const childKeys = new Set((entry.children ?? []).map((reference) => reference.key));
  const linked = new Set<string>();
  for (const card of cards) {
    if (card.kind === 'board') {
      check(card.target !== undefined && childKeys.has(card.target) && !linked.has(card.target), 'invalid board link');
      linked.add(card.target!);
    } else {
      check(card.target === undefined, 'unexpected board target');
    }
  }
  const groups = new Map<string, number>();
  for (const card of cards) {
    if (card.group === undefined) continue;
    check(isTemplateKey(card.group), 'invalid group key');
    groups.set(card.group, (groups.get(card.group) ?? 0) + 1);
  }
  check([...childKeys].every((key) => linked.has(key)) && [...groups.values()].every((count) => count >= 2), 'unlinked child or incomplete group');
}

function checkSections(entry: TemplateEntry): ReadonlySet<string> {
  const cards = new Map(entry.layout.cards.map((card) => [card.key, card]));
  const keys = new Set<string>();
  const managed = new Set<string>();
  const members = new Set<string>();
  for (const section of entry.layout.sections ?? []) {
    check(isTemplateKey(section.key) && !keys.has(section.key) && isTitle(section.title) && isBox(section) && (section.tone === undefined || isCardTone(section.tone)), 'invalid section');
    keys.add(section.key);
    if (section.layout === undefined) {
      check(section.children === undefined, 'invalid managed section');
      continue;
    }
    checkManaged(entry, section, cards);
    managed.add(section.key);
    for (const key of section.children ?? []) {
      check(cards.has(key) && !members.has(key) && cards.get(key)?.group === undefined, 'invalid section member or order');
      members.add(key);
    }
  }
  return managed;
}

function checkManaged(entry: TemplateEntry, section: TemplateSection, cards: ReadonlyMap<string, TemplateCard>): void {
  check(
    section.layout === 'vertical' && entry.schemaVersion === 2 && section.w >= MANAGED_MIN_W && !cards.has(section.key) && Array.isArray(section.children),
    'invalid managed section',
  );
}

function checkEdges(entry: TemplateEntry, managed: ReadonlySet<string>): void {
  const cards = new Set(entry.layout.cards.map((card) => card.key));
  const pairs = new Set<string>();
  for (const edge of entry.layout.edges ?? []) {
    const endsExist = [edge.from, edge.to].every((key) => cards.has(key) || managed.has(key));
    const pair = [edge.from, edge.to].sort().join('\n');
    check(
      endsExist &&
        edge.from !== edge.to &&
        !pairs.has(pair) &&
        (edge.label === undefined || isTitle(edge.label)) &&
        (edge.fromSide === undefined || SIDES.includes(edge.fromSide)) &&
        (edge.toSide === undefined || SIDES.includes(edge.toSide)),
      'invalid edge',
    );
    pairs.add(pair);
  }
}

function checkEntry(entry: TemplateEntry, seen: ReadonlySet<string>): string {
  const identity = checkIdentity(entry, seen);
  checkListing(entry);
  checkChildren(entry);
  checkCards(entry);
  checkEdges(entry, checkSections(entry));
  return identity;
}

const LINK_LABEL_FORBIDDEN = /[[\]\\\r\n]/;

function checkDependencies(index: ReadonlyMap<string, TemplateEntry>): void {
  for (const entry of index.values()) {
    for (const reference of entry.children ?? []) {
      const target = index.get(`${reference.id}@${reference.version}`);
      if (target === undefined || target.kind !== 'recipe') fail(entry.id, 'child dependency must resolve to a versioned recipe');
    }
    for (const link of entry.exampleLinks ?? []) {
      const layoutOf = (board: string) =>
        board === 'root' ? entry.layout : (() => {
          const reference = (entry.children ?? []).find((each) => each.key === board);
          return reference === undefined ? undefined : index.get(`${reference.id}@${reference.version}`)?.layout;
        })();
      const from = layoutOf(link.fromBoard)?.cards.find((card) => card.key === link.from);
      const to = layoutOf(link.toBoard)?.cards.find((card) => card.key === link.to);
      const valid = (from?.kind === 'note' || from?.kind === 'document') && to !== undefined && isTitle(link.label) && !LINK_LABEL_FORBIDDEN.test(link.label);
      if (!valid) fail(entry.id, 'invalid example material link');
    }
  }
}

function fail(id: unknown, message: string): never {
  throw new Error(`Template ${isTemplateKey(id) ? id : '(unknown)'}: ${message}.`);
}

/** The catalog keyed by "<id>@<version>", or the first rule an entry breaks. */
export function validateTemplateCatalog(catalog: readonly TemplateEntry[]): ReadonlyMap<string, TemplateEntry> {
  const index = new Map<string, TemplateEntry>();
  for (const entry of catalog) {
    try {
      index.set(checkEntry(entry, new Set(index.keys())), entry);
    } catch (failure) {
      const id: unknown = typeof entry === 'object' && entry !== null ? entry.id : undefined;
      fail(id, failure instanceof CatalogFault ? failure.message : 'invalid catalog entry');
    }
  }
  checkDependencies(index);
  return index;
}
