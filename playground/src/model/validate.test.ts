// @vitest-environment node
import { describe, expect, it } from 'vitest';
import boardVectors from '../../../tests/vectors/validate/boards.json';
import recordVectors from '../../../tests/vectors/validate/records.json';
import viewStateVectors from '../../../tests/vectors/validate/view_state.json';
import type { Board, Relationship, WorkspaceDocument } from './document';
import { articleSelector, type Material, type RichTextNode, type SourceRevision } from './material';
import {
  buildBoard,
  buildBoardCard,
  buildColumn,
  buildDocument,
  buildEdge,
  buildMaterial,
  buildPlacement,
  buildRevision,
  buildSection,
  byId,
  vectorFile,
} from './testing';
import { validateWorkspace } from './validate';

const PREFIX = 'Invalid Mivora archive. ';
const FORMAT = 'Unsupported workspace format.';
const CURRENT_TWICE = 'The current board appears twice.';
const ROOT_MISSING = 'The root board is missing.';
const PROJECT = "A project's root board is invalid.";
const REVISION = 'A source revision is invalid or missing its original.';
const MATERIAL = 'A material has invalid content or references.';
const RELATIONSHIP = 'A material relationship is invalid.';
const BOARD = 'A board is incomplete.';
const PLACEMENT = 'A placement has invalid geometry or points to missing material.';
const REPEATED_PLACEMENT = 'A board contains repeated placements.';
const SECTION = 'A section has invalid geometry or membership.';
const EDGE = 'A connection has invalid or missing endpoints.';
const CYCLE = 'Nested boards form a cycle.';
const TRASH = 'A Trash entry is invalid.';
const INBOX = 'An Inbox entry is missing its material.';
const BOARD_VIEW = 'A saved camera position is invalid.';
const BOARD_TRAIL = 'The board path is invalid.';

const HASH_A = 'a'.repeat(64);
const HASH_B = 'b'.repeat(64);
const WHEN = '2024-05-01T10:00:00.000Z';
const ARTICLE_TEXT = 'Hello world';

/** The sentence after the prefix when the document is refused; undefined when it passes. */
function failureOf(document: unknown): string | undefined {
  try {
    validateWorkspace(document);
    return undefined;
  } catch (failure) {
    const message = (failure as Error).message;
    expect(message.startsWith(PREFIX)).toBe(true);
    return message.slice(PREFIX.length);
  }
}

/** A document as the outside hands it over: any shape, checked only by the validator. */
function hostile(overrides: Record<string, unknown>): unknown {
  return { ...buildDocument(), ...overrides };
}

/** Arrays nested the given number of levels deep. */
function nested(levels: number): unknown {
  let value: unknown = [];
  for (let level = 1; level < levels; level += 1) value = [value];
  return value;
}

function relationship(id: string, from: string, to: string, type: Relationship['type'], label?: string): Relationship {
  return { id, from, to, type, ...(label !== undefined && { label }) };
}

/** Two notes shown by p1 and p2 on the root board. */
function twoCards(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return buildDocument({
    objects: byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2')),
    placements: [buildPlacement('p1', 'n1'), buildPlacement('p2', 'n2')],
    ...overrides,
  });
}

/** A version-2 root board holding p1 (note n1) and p2 (note n2), with the given sections. */
function sectioned(sections: unknown[], placementOverrides: Record<string, unknown> = {}): unknown {
  return hostile({
    version: 2,
    objects: byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2')),
    placements: [buildPlacement('p1', 'n1', placementOverrides), buildPlacement('p2', 'n2')],
    sections,
  });
}

function withMaterial(material: unknown, overrides: Record<string, unknown> = {}): unknown {
  return hostile({ objects: { [(material as Material).id]: material }, ...overrides });
}

function withRevision(revision: unknown, source: Material = buildMaterial('source', 's1')): unknown {
  return hostile({ objects: byId(source), sourceRevisions: { v1: revision } });
}

/** A workspace that uses every part of the format at once. */
function fullWorkspace(): WorkspaceDocument {
  const selector = articleSelector(ARTICLE_TEXT, 6, 11);
  if (selector === undefined) throw new Error('fixture selector');
  const boards: Record<string, Board> = {
    b1: buildBoard({ placements: [buildPlacement('q1', 'k1')], templateOrigin: { id: 't1', version: 3, createdAt: WHEN } }),
    b2: buildBoard({ placements: [buildPlacement('q2', 'c2')] }),
    b3: buildBoard(),
  };
  return buildDocument({
    version: 2,
    objects: byId(
      buildMaterial('note', 'n1', {
        richText: { version: 1, doc: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Hi' }] }] } },
        researchRole: 'claim',
        presentation: 'title',
      }),
      buildMaterial('source', 's1', {
        url: 'https://example.com/a',
        activeRevisionId: 'v1',
        linkPreview: { url: 'https://example.com/a', status: 'ready', imageUrl: 'https://example.com/a.png' },
        previewHash: HASH_B,
        sourceMetadata: { author: 'A. Author' },
      }),
      buildMaterial('excerpt', 'x1', {
        sourceId: 's1',
        evidence: { revisionId: 'v1', mode: 'quotation', selectedText: 'world', selector },
      }),
      buildBoardCard('c1', 'b1'),
      buildBoardCard('c2', 'b3'),
      buildMaterial('checklist', 'k1', { items: [{ id: 'i1', text: 'Read', checked: false }] }),
      buildMaterial('swatch', 'w1', { color: '#a0b1c2' }),
      buildMaterial('image', 'i1', {
        mediaHash: HASH_A,
        posterHash: HASH_B,
        slot: true,
        origin: { pageUrl: 'https://example.com/' },
        credit: { author: 'A', source: 'https://example.com/', license: 'CC BY' },
      }),
    ),
    placements: [
      buildPlacement('p1', 'n1'),
      buildPlacement('p2', 's1'),
      buildPlacement('p3', 'c1', { groupId: 'g1' }),
      buildPlacement('p4', 'x1', { groupId: 'g1' }),
      buildPlacement('p5', 'w1', { stackId: 'st1' }),
    ],
    sections: [buildColumn('col1', ['p1', 'p2'], { collapsed: false, tone: 'sun' }), buildSection('free1')],
    edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1', fromSide: 'right' }), buildEdge('e2', 'p3', 'col1')],
    boards,
    projects: { pr1: { id: 'pr1', rootBoardId: 'b2', title: 'Project' } },
    sourceRevisions: byId(buildRevision('v1', 's1', { text: ARTICLE_TEXT, originalUrl: 'https://example.com/a' })),
    relationships: byId(relationship('r1', 'n1', 's1', 'supports')),
    trash: { w1: WHEN },
    inbox: ['i1'],
    boardViews: { root: { x: 0, y: 0, zoom: 1 }, b1: { x: -5, y: 5, zoom: 2.5 } },
    boardTrail: ['root'],
    lastScreen: 'board',
  });
}

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

type Expectation = string | null | { readonly native: boolean; readonly frontend: string | null };

function frontendSentence(expected: Expectation): string | undefined {
  const sentence = typeof expected === 'object' && expected !== null ? expected.frontend : expected;
  return sentence ?? undefined;
}

describe.each([
  ['boards', boardVectors],
  ['records', recordVectors],
  ['view state', viewStateVectors],
])('validateWorkspace (shared vectors: %s)', (_topic, json) => {
  it.each(vectorFile<unknown, Expectation>(json).cases)('$name', ({ input, expected }) => {
    expect(failureOf(input)).toBe(frontendSentence(expected));
  });
});

describe('validateWorkspace', () => {
  it('returns a valid document as the very same object without touching it', () => {
    const document = deepFreeze(fullWorkspace());
    expect(validateWorkspace(document)).toBe(document);
  });

  it('accepts a new empty document', () => {
    expect(failureOf(buildDocument())).toBeUndefined();
  });

  it('throws an Error, whose message the callers show unchanged', () => {
    expect(() => validateWorkspace(null)).toThrow(Error);
    expect(() => validateWorkspace(null)).toThrow(`${PREFIX}${FORMAT}`);
  });

  it.each<[string, unknown, string]>([
    ['a number instead of a document', 7, FORMAT],
    ['the current board also in boards', buildDocument({ boards: { root: buildBoard() } }), CURRENT_TWICE],
    ['a current board other than root and no root board', buildDocument({ boardId: 'b1' }), ROOT_MISSING],
    [
      'a project rooted at a missing board',
      buildDocument({ projects: { pr1: { id: 'pr1', rootBoardId: 'b9', title: 'P' } } }),
      PROJECT,
    ],
    ['a pdf revision without its original', withRevision(buildRevision('v1', 's1', { kind: 'pdf' })), REVISION],
    ['a note with a colour', withMaterial(buildMaterial('note', 'n1', { color: '#000000' })), MATERIAL],
    [
      'a relationship from a material to itself',
      twoCards({ relationships: byId(relationship('r1', 'n1', 'n1', 'supports')) }),
      RELATIONSHIP,
    ],
    ['a board without edges', hostile({ boards: { b1: { boardTitle: 'B', placements: [] } } }), BOARD],
    ['a placement of a missing material', buildDocument({ placements: [buildPlacement('p1', 'n9')] }), PLACEMENT],
    [
      'two placements with one id',
      twoCards({ placements: [buildPlacement('p1', 'n1'), buildPlacement('p1', 'n2')] }),
      REPEATED_PLACEMENT,
    ],
    ['a section without a title', hostile({ sections: [{ ...buildSection('s1'), title: 7 }] }), SECTION],
    ['an edge to a missing card', twoCards({ edges: [buildEdge('e1', 'p1', 'p9')] }), EDGE],
    [
      'a board card that opens the board it lies on',
      buildDocument({ objects: byId(buildBoardCard('c1', 'root')), placements: [buildPlacement('p1', 'c1')] }),
      CYCLE,
    ],
    ['a Trash entry of a missing material', buildDocument({ trash: { n9: WHEN } }), TRASH],
    ['an Inbox entry of a missing material', buildDocument({ inbox: ['n9'] }), INBOX],
    ['a camera of a missing board', buildDocument({ boardViews: { b9: { x: 0, y: 0, zoom: 1 } } }), BOARD_VIEW],
    ['a board path that does not end at the current board', buildDocument({ boardTrail: ['b9'] }), BOARD_TRAIL],
  ])('names the rule that failed: %s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });

  it.each<[string, unknown, string]>([
    [
      'a cycle beats a bad Trash entry',
      buildDocument({
        objects: byId(buildBoardCard('c1', 'root')),
        placements: [buildPlacement('p1', 'c1')],
        trash: { n9: WHEN },
      }),
      CYCLE,
    ],
    [
      "the current board's bad edge beats another board's missing list",
      twoCards({ edges: [buildEdge('e1', 'p1', 'p1')], boards: { b1: { boardTitle: 'B' } as Board } }),
      EDGE,
    ],
    [
      "one board's placements are checked before its sections",
      sectioned([{ title: 'no id' }], { w: -1 }),
      PLACEMENT,
    ],
    [
      'a bad revision beats the material that names it',
      withRevision({ id: 'v1' }, buildMaterial('source', 's1', { activeRevisionId: 'v9' })),
      REVISION,
    ],
  ])('reports the earliest of several faults: %s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: format', () => {
  it.each<[string, unknown, string | undefined]>([
    ['version 2', buildDocument({ version: 2 }), undefined],
    ['version written as text', hostile({ version: '2' }), FORMAT],
    ['version 3', hostile({ version: 3 }), FORMAT],
    ['no version', hostile({ version: undefined }), FORMAT],
    ['an array', [], FORMAT],
    ['objects as an array', hostile({ objects: [] }), FORMAT],
    ['a null trash', hostile({ trash: null }), FORMAT],
    ['boards as an array', hostile({ boards: [] }), FORMAT],
    ['relationships as text', hostile({ relationships: 'r1' }), FORMAT],
    ['a boardId with a slash', hostile({ boardId: 'a/b' }), FORMAT],
    ['a libraryId "__proto__"', hostile({ libraryId: '__proto__' }), FORMAT],
    ['a numeric boardTitle', hostile({ boardTitle: 1 }), FORMAT],
    ['no boardTitle (the current board takes a default)', hostile({ boardTitle: undefined }), undefined],
    ['placements missing on the current board', hostile({ placements: undefined }), BOARD],
    ['sections null on the current board', hostile({ sections: null }), BOARD],
    ['lastScreen, localHistory and unknown members are not examined', hostile({ lastScreen: 7, localHistory: 'x', extra: {} }), undefined],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: projects', () => {
  const withProjects = (projects: unknown) => hostile({ projects, boards: { b1: buildBoard(), b2: buildBoard() } });
  it.each<[string, unknown, string | undefined]>([
    ['a project on another board', withProjects({ pr: { id: 'pr', rootBoardId: 'b1', title: '' } }), undefined],
    ['a project named root', withProjects({ root: { id: 'root', rootBoardId: 'b1', title: '' } }), PROJECT],
    ['an id that differs from its name', withProjects({ pr: { id: 'px', rootBoardId: 'b1', title: '' } }), PROJECT],
    ['the root board as a project root', withProjects({ pr: { id: 'pr', rootBoardId: 'root', title: '' } }), PROJECT],
    ['no title', withProjects({ pr: { id: 'pr', rootBoardId: 'b1' } }), PROJECT],
    [
      'two projects on one board',
      withProjects({ p1: { id: 'p1', rootBoardId: 'b1', title: '' }, p2: { id: 'p2', rootBoardId: 'b1', title: '' } }),
      PROJECT,
    ],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: source revisions', () => {
  const audio = buildMaterial('audio', 'a1', { mediaHash: HASH_A });
  const audioRevision = (overrides: Partial<SourceRevision>) =>
    buildRevision('v1', 'a1', { kind: 'audio', mediaHash: HASH_A, text: undefined, ...overrides } as Partial<SourceRevision>);
  it.each<[string, unknown, string | undefined]>([
    ['an article of 1,048,576 code units', withRevision(buildRevision('v1', 's1', { text: 'x'.repeat(1_048_576) })), undefined],
    ['an article of 1,048,577 code units', withRevision(buildRevision('v1', 's1', { text: 'x'.repeat(1_048_577) })), REVISION],
    ['an article without text', withRevision({ ...buildRevision('v1', 's1'), text: undefined }), REVISION],
    ['a pdf with its original', withRevision(buildRevision('v1', 's1', { kind: 'pdf', mediaHash: HASH_A })), undefined],
    ['an upper-case hash', withRevision(buildRevision('v1', 's1', { kind: 'pdf', mediaHash: HASH_A.toUpperCase() })), REVISION],
    ['a capture time that is no date', withRevision(buildRevision('v1', 's1', { capturedAt: 'soon' })), REVISION],
    ['a kind "image"', withRevision({ ...buildRevision('v1', 's1'), kind: 'image' }), REVISION],
    ['an originalUrl with a space', withRevision(buildRevision('v1', 's1', { originalUrl: 'https://a b' })), REVISION],
    ['metadata with a numeric author', withRevision({ ...buildRevision('v1', 's1'), metadata: { author: 1 } }), REVISION],
    [
      'accessibility on an article',
      withRevision(buildRevision('v1', 's1', { accessibility: { transcript: 'Words' } })),
      REVISION,
    ],
    ['a transcript on an audio revision', withRevision(audioRevision({ accessibility: { transcript: '' } }), audio), undefined],
    [
      'a pdf highlight on an audio revision',
      withRevision({ ...audioRevision({}), pdfHighlights: [] }, audio),
      REVISION,
    ],
    [
      'a derived audio naming a missing video',
      withRevision(audioRevision({ derivedAudio: { revisionId: 'v9', track: 1, assetHash: HASH_B } }), audio),
      REVISION,
    ],
    ['an id that differs from its name', withRevision(buildRevision('v2', 's1')), REVISION],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: materials', () => {
  const item = (id: string, text = 'Item') => ({ id, text, checked: false });
  const version2 = { version: 2 };
  it.each<[string, unknown, string | undefined]>([
    ['a checklist of 200 items', withMaterial(buildMaterial('checklist', 'k1', { items: Array.from({ length: 200 }, (_, i) => item(`i${i}`)) }), version2), undefined],
    ['a checklist of 201 items', withMaterial(buildMaterial('checklist', 'k1', { items: Array.from({ length: 201 }, (_, i) => item(`i${i}`)) }), version2), MATERIAL],
    ['an item text of 240 code units', withMaterial(buildMaterial('checklist', 'k1', { items: [item('i1', 'x'.repeat(240))] }), version2), undefined],
    ['an item text of 241 code units', withMaterial(buildMaterial('checklist', 'k1', { items: [item('i1', 'x'.repeat(241))] }), version2), MATERIAL],
    ['two items with one id', withMaterial(buildMaterial('checklist', 'k1', { items: [item('i1'), item('i1')] }), version2), MATERIAL],
    ['a checklist without items', withMaterial(buildMaterial('checklist', 'k1'), version2), MATERIAL],
    ['a note with null items', withMaterial({ ...buildMaterial('note', 'n1'), items: null }), MATERIAL],
    ['a swatch colour in lower case', withMaterial(buildMaterial('swatch', 'w1', { color: '#a0b1c2' }), version2), undefined],
    ['a swatch colour of three digits', withMaterial(buildMaterial('swatch', 'w1', { color: '#abc' }), version2), MATERIAL],
    ['a slot on a note', withMaterial(buildMaterial('note', 'n1', { slot: true }), version2), MATERIAL],
    ['a null slot', withMaterial({ ...buildMaterial('image', 'i1'), slot: null }, version2), MATERIAL],
    ['null rich text', withMaterial({ ...buildMaterial('note', 'n1'), richText: null }), MATERIAL],
    ['an unknown kind', withMaterial({ ...buildMaterial('note', 'n1'), kind: 'video-note' }), MATERIAL],
    ['no role', withMaterial({ ...buildMaterial('note', 'n1'), role: undefined }), MATERIAL],
    ['a presentation other than title', withMaterial({ ...buildMaterial('note', 'n1'), presentation: 'card' }), MATERIAL],
    ['an unknown research role', withMaterial({ ...buildMaterial('note', 'n1'), researchRole: 'Claim' }), MATERIAL],
    ['alternative text', withMaterial({ ...buildMaterial('image', 'i1'), altText: 'A red door' }), undefined],
    ['null alternative text', withMaterial({ ...buildMaterial('image', 'i1'), altText: null }), undefined],
    ['numeric alternative text', withMaterial({ ...buildMaterial('image', 'i1'), altText: 3 }), MATERIAL],
    ['a url in upper case', withMaterial(buildMaterial('source', 's1', { url: 'HTTPS://example.com/' })), undefined],
    ['a url of another scheme', withMaterial(buildMaterial('source', 's1', { url: 'ftp://example.com/' })), MATERIAL],
    ['a url holding DEL', withMaterial(buildMaterial('source', 's1', { url: 'https://example.com/\u007f' })), MATERIAL],
    ['a url holding a line feed', withMaterial(buildMaterial('source', 's1', { url: 'https://example.com/\n' })), MATERIAL],
    ['a posterHash without a mediaHash', withMaterial(buildMaterial('video', 'v1', { posterHash: HASH_B })), MATERIAL],
    ['an origin on a source', withMaterial(buildMaterial('source', 's1', { origin: {} })), MATERIAL],
    [
      'a link preview of another address',
      withMaterial(buildMaterial('source', 's1', { url: 'https://a.example/', linkPreview: { url: 'https://b.example/', status: 'ready' } })),
      MATERIAL,
    ],
    [
      'a previewHash of a ready preview without an image',
      withMaterial(buildMaterial('source', 's1', { url: 'https://a.example/', linkPreview: { url: 'https://a.example/', status: 'ready' }, previewHash: HASH_A })),
      MATERIAL,
    ],
    ['a credit without a licence', withMaterial({ ...buildMaterial('note', 'n1'), credit: { author: 'A', source: 'https://a.example/' } }), MATERIAL],
    ['a sourceId of a missing material', withMaterial(buildMaterial('excerpt', 'x1', { sourceId: 's9' })), MATERIAL],
    ['a board card of a missing board', withMaterial(buildBoardCard('c1', 'b9')), MATERIAL],
    ['an activeRevisionId of a missing revision', withMaterial(buildMaterial('source', 's1', { activeRevisionId: 'v9' })), MATERIAL],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: evidence of excerpts', () => {
  const excerptOn = (revision: SourceRevision, evidence: unknown, source = buildMaterial('source', 's1')) =>
    hostile({
      objects: byId(source, { ...buildMaterial('excerpt', 'x1', { sourceId: 's1' }), evidence } as Material),
      sourceRevisions: byId(revision),
    });
  const article = buildRevision('v1', 's1', { text: ARTICLE_TEXT });
  const pdf = buildRevision('v1', 's1', { kind: 'pdf', mediaHash: HASH_A });
  const video = buildRevision('v1', 's1', { kind: 'video', mediaHash: HASH_A });
  const pdfSelector = { kind: 'pdf', page: 0, rects: [{ x: 0, y: 0, w: 0.5, h: 0.1 }] };
  const quotation = { revisionId: 'v1', mode: 'quotation', selectedText: 'world', selector: articleSelector(ARTICLE_TEXT, 6, 11) };
  it.each<[string, SourceRevision, unknown, string | undefined]>([
    ['a quotation of the revision text', article, quotation, undefined],
    ['a quotation whose text differs from the revision', article, { ...quotation, selectedText: 'World' }, MATERIAL],
    ['a marker with an article selector', article, { ...quotation, mode: 'marker' }, MATERIAL],
    ['a numeric interpretation', article, { ...quotation, interpretation: 5 }, MATERIAL],
    ['a pdf quotation', pdf, { revisionId: 'v1', mode: 'quotation', selectedText: 'Words', selector: pdfSelector }, undefined],
    ['a pdf region past the page', pdf, { revisionId: 'v1', mode: 'quotation', selectedText: 'Words', selector: { ...pdfSelector, rects: [{ x: 0.6, y: 0, w: 0.5, h: 0.1 }] } }, MATERIAL],
    ['a media marker', video, { revisionId: 'v1', mode: 'marker', selectedText: '', selector: { kind: 'media', assetHash: HASH_A, startMs: 1000 } }, undefined],
    ['a media marker of another original', video, { revisionId: 'v1', mode: 'marker', selectedText: '', selector: { kind: 'media', assetHash: HASH_B, startMs: 1000 } }, MATERIAL],
    ['a time marker at -1 seconds', video, { revisionId: 'v1', mode: 'marker', selectedText: '', selector: { kind: 'time', seconds: -1 } }, MATERIAL],
    ['evidence that is not an object', article, 'v1', MATERIAL],
    ['a selector that is an array', article, { ...quotation, selector: [] }, MATERIAL],
  ])('%s', (_name, revision, evidence, sentence) => {
    expect(failureOf(excerptOn(revision, evidence))).toBe(sentence);
  });
});

describe('validateWorkspace: relationships', () => {
  const related = (...relationships: unknown[]): unknown => ({
    ...twoCards(),
    relationships: Object.fromEntries(relationships.map((r) => [(r as Relationship).id, r])),
  });
  it.each<[string, unknown, string | undefined]>([
    ['every type', related(...(['related_to', 'supports', 'contradicts', 'illustrates', 'derived_from'] as const).map((type, i) => relationship(`r${i}`, 'n1', 'n2', type))), undefined],
    ['opposite directed relationships', related(relationship('r1', 'n1', 'n2', 'supports'), relationship('r2', 'n2', 'n1', 'supports')), undefined],
    ['two custom ones with different labels', related(relationship('r1', 'n1', 'n2', 'custom', 'a'), relationship('r2', 'n1', 'n2', 'custom', 'b')), undefined],
    ['two custom ones with one label', related(relationship('r1', 'n1', 'n2', 'custom', 'a'), relationship('r2', 'n1', 'n2', 'custom', 'a')), RELATIONSHIP],
    ['two with labels that only "custom" would tell apart', related(relationship('r1', 'n1', 'n2', 'supports', 'a'), relationship('r2', 'n1', 'n2', 'supports', 'b')), RELATIONSHIP],
    ['a related_to and its reverse', related(relationship('r1', 'n1', 'n2', 'related_to'), relationship('r2', 'n2', 'n1', 'related_to')), RELATIONSHIP],
    ['a custom one without a label', related(relationship('r1', 'n1', 'n2', 'custom')), RELATIONSHIP],
    ['a custom one with a blank label', related(relationship('r1', 'n1', 'n2', 'custom', ' \t')), RELATIONSHIP],
    ['an unknown type', related({ ...relationship('r1', 'n1', 'n2', 'supports'), type: 'refutes' }), RELATIONSHIP],
    ['a numeric note', related({ ...relationship('r1', 'n1', 'n2', 'supports'), note: 1 }), RELATIONSHIP],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: boards, placements, sections and connections', () => {
  const onRoot = (placement: Record<string, unknown>) =>
    hostile({ objects: byId(buildMaterial('note', 'n1')), placements: [{ ...buildPlacement('p1', 'n1'), ...placement }] });
  it.each<[string, unknown, string | undefined]>([
    ['a board named with a dot', hostile({ boards: { 'b.1': buildBoard() } }), BOARD],
    ['a board that is not an object', hostile({ boards: { b1: [] } }), BOARD],
    ['a board with a numeric title', hostile({ boards: { b1: { ...buildBoard(), boardTitle: 1 } } }), BOARD],
    ['an empty board title', hostile({ boards: { b1: buildBoard({ boardTitle: '' }) } }), undefined],
    ['a templateOrigin of an unsafe version', hostile({ templateOrigin: { id: 't1', version: 2 ** 53, createdAt: WHEN } }), BOARD],
    ['a placement at 10,000,000', onRoot({ x: -10_000_000, w: 10_000_000 }), undefined],
    ['a placement past 10,000,000', onRoot({ y: 10_000_001 }), PLACEMENT],
    ['a placement of infinite width', onRoot({ w: Infinity }), PLACEMENT],
    ['a placement without rotation', onRoot({ rotation: undefined }), PLACEMENT],
    ['a placement whose rotation is NaN', onRoot({ rotation: NaN }), PLACEMENT],
    ['a placement in a group and a stack', onRoot({ groupId: 'g1', stackId: 's1' }), PLACEMENT],
    ['a null groupId', onRoot({ groupId: null }), PLACEMENT],
    ['a column of width 240', sectioned([buildColumn('c1', ['p1'], { w: 240 })]), undefined],
    ['a column of width 239', sectioned([buildColumn('c1', ['p1'], { w: 239 })]), SECTION],
    ['a column whose child is grouped', sectioned([buildColumn('c1', ['p1'])], { groupId: 'g1' }), SECTION],
    ['a column listing a placement twice', sectioned([buildColumn('c1', ['p1', 'p1'])]), SECTION],
    ['a column listing a missing placement', sectioned([buildColumn('c1', ['p9'])]), SECTION],
    ['a column laid out horizontally', sectioned([{ ...buildColumn('c1', []), layout: 'horizontal' }]), SECTION],
    ['a column without children', sectioned([{ ...buildColumn('c1', []), children: undefined }]), SECTION],
    ['a column with a numeric tone', sectioned([{ ...buildColumn('c1', []), tone: 1 }]), SECTION],
    ['a freeform section with a tone and any extra member', sectioned([{ ...buildSection('s1'), tone: 1, collapsed: 'x' }]), undefined],
    ['a freeform section of zero height', sectioned([buildSection('s1', { h: 0 })]), SECTION],
    ['two sections with one id', sectioned([buildSection('s1'), buildSection('s1')]), SECTION],
    ['a freeform section sharing an id with an earlier column', sectioned([buildColumn('c1', []), buildSection('c1')]), SECTION],
    ['an edge between two cards', twoCards({ edges: [buildEdge('e1', 'p1', 'p2')] }), undefined],
    ['two edges with one id', twoCards({ edges: [buildEdge('e1', 'p1', 'p2'), buildEdge('e1', 'p2', 'p1')] }), EDGE],
    ['an edge side "center"', twoCards({ edges: [buildEdge('e1', 'p1', 'p2', { toSide: 'center' as 'top' })] }), EDGE],
    ['an edge without a label', twoCards({ edges: [{ ...buildEdge('e1', 'p1', 'p2'), label: undefined } as never] }), EDGE],
    ['an edge of a missing relationship', twoCards({ edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r9' })] }), EDGE],
    [
      'an edge to a column with a relationship',
      hostile({
        version: 2,
        objects: byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2')),
        placements: [buildPlacement('p1', 'n1')],
        sections: [buildColumn('c1', [])],
        relationships: byId(relationship('r1', 'n1', 'n2', 'related_to')),
        edges: [buildEdge('e1', 'p1', 'c1', { relationshipId: 'r1' })],
      }),
      EDGE,
    ],
    [
      'an edge carrying a relationship between other materials',
      hostile({
        objects: byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2'), buildMaterial('note', 'n3')),
        placements: [buildPlacement('p1', 'n1'), buildPlacement('p2', 'n2')],
        relationships: byId(relationship('r1', 'n1', 'n3', 'related_to')),
        edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1' })],
      }),
      EDGE,
    ],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });

  it('finds a cycle through a chain of boards, and none in a diamond', () => {
    const chain = (lastTarget: string) =>
      buildDocument({
        objects: byId(buildBoardCard('c1', 'b1'), buildBoardCard('c2', 'b2'), buildBoardCard('c3', lastTarget)),
        placements: [buildPlacement('p1', 'c1'), buildPlacement('p2', 'c2')],
        boards: {
          b1: buildBoard({ placements: [buildPlacement('q1', 'c2')] }),
          b2: buildBoard({ placements: [buildPlacement('q2', 'c3')] }),
          b3: buildBoard(),
        },
      });
    expect(failureOf(chain('b1'))).toBe(CYCLE);
    expect(failureOf(chain('b3'))).toBeUndefined();
  });
});

describe('validateWorkspace: Trash, Inbox, cameras and board path', () => {
  const notes = byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2'));
  const twoBoards = { boardId: 'b1', boards: { root: buildBoard() } };
  it.each<[string, unknown, string | undefined]>([
    ['a Trash time in another ISO 8601 form', hostile({ objects: notes, trash: { n1: '2024-05-01' } }), undefined],
    ['a Trash time that is no date', hostile({ objects: notes, trash: { n1: 'yesterday' } }), TRASH],
    ['an Inbox in order', hostile({ objects: notes, inbox: ['n2', 'n1'] }), undefined],
    ['an Inbox that repeats a material', hostile({ objects: notes, inbox: ['n1', 'n2', 'n1'] }), INBOX],
    ['an Inbox that is an object', hostile({ objects: notes, inbox: { n1: 0 } }), INBOX],
    ['a camera at the smallest zoom', hostile({ boardViews: { root: { x: 1, y: 1, zoom: 0.1 } } }), undefined],
    ['a camera below the smallest zoom', hostile({ boardViews: { root: { x: 1, y: 1, zoom: 0.09 } } }), BOARD_VIEW],
    ['a camera without y', hostile({ boardViews: { root: { x: 1, zoom: 1 } } }), BOARD_VIEW],
    ['a null camera list', hostile({ boardViews: null }), BOARD_VIEW],
    ['a trail of the root board and the current board', hostile({ ...twoBoards, boardTrail: ['root', 'b1'] }), undefined],
    ['an empty trail', hostile({ ...twoBoards, boardTrail: [] }), BOARD_TRAIL],
    ['a trail naming a board twice', hostile({ ...twoBoards, boardTrail: ['b1', 'root', 'b1'] }), BOARD_TRAIL],
    ['a trail through a missing board', hostile({ ...twoBoards, boardTrail: ['root', 'b9', 'b1'] }), BOARD_TRAIL],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });
});

describe('validateWorkspace: hostile input', () => {
  /** Parsed JSON is where "__proto__" can arrive as an own member name. */
  const parsed = (text: string): unknown => JSON.parse(text);
  const base = '"version": 1, "boardTitle": "Root", "placements": [], "edges": []';
  const note = (id: string) => `{"id": "${id}", "kind": "note", "title": "", "body": "", "role": ""}`;

  it.each<[string, string, string]>([
    ['a material "__proto__"', `{${base}, "objects": {"__proto__": ${note('__proto__')}}}`, MATERIAL],
    ['a material "constructor"', `{${base}, "objects": {"constructor": ${note('constructor')}}}`, MATERIAL],
    ['a board "__proto__"', `{${base}, "objects": {}, "boards": {"__proto__": {"boardTitle": "", "placements": [], "edges": []}}}`, BOARD],
    ['a board "prototype"', `{${base}, "objects": {}, "boards": {"prototype": {"boardTitle": "", "placements": [], "edges": []}}}`, BOARD],
    ['a project "__proto__"', `{${base}, "objects": {}, "projects": {"__proto__": {"id": "__proto__", "rootBoardId": "b1", "title": ""}}}`, PROJECT],
    ['a revision "__proto__"', `{${base}, "objects": {}, "sourceRevisions": {"__proto__": {}}}`, REVISION],
    ['a relationship "__proto__"', `{${base}, "objects": {}, "relationships": {"__proto__": {}}}`, RELATIONSHIP],
    ['a Trash entry "__proto__"', `{${base}, "objects": {}, "trash": {"__proto__": "${WHEN}"}}`, TRASH],
    ['a camera "__proto__"', `{${base}, "objects": {}, "boardViews": {"__proto__": {"x": 0, "y": 0, "zoom": 1}}}`, BOARD_VIEW],
  ])('%s', (_name, text, sentence) => {
    expect(failureOf(parsed(text))).toBe(sentence);
  });

  it('never reads the document through its prototype', () => {
    const { objects, ...ownMembers } = buildDocument();
    const inheriting: unknown = Object.assign(Object.create({ objects }) as object, ownMembers);
    expect(failureOf(inheriting)).toBe(FORMAT);
  });

  it.each<[string, unknown, string]>([
    ['a placement of the inherited name "toString"', buildDocument({ placements: [buildPlacement('p1', 'toString')] }), PLACEMENT],
    ['a board card opening "constructor"', withMaterial(buildBoardCard('c1', 'constructor')), MATERIAL],
    ['a project rooted at "hasOwnProperty"', hostile({ projects: { pr: { id: 'pr', rootBoardId: 'hasOwnProperty', title: '' } } }), PROJECT],
    ['a Trash entry of "valueOf"', hostile({ trash: { valueOf: WHEN } }), TRASH],
    ['an Inbox entry "constructor"', hostile({ inbox: ['constructor'] }), INBOX],
    ['a camera of "toString"', hostile({ boardViews: { toString: { x: 0, y: 0, zoom: 1 } } }), BOARD_VIEW],
    ['a board path through "isPrototypeOf"', hostile({ boardTrail: ['isPrototypeOf', 'root'] }), BOARD_TRAIL],
    ['an edge to "__proto__"', twoCards({ edges: [buildEdge('e1', 'p1', '__proto__')] }), EDGE],
    ['a column child "constructor"', sectioned([buildColumn('c1', ['constructor'])]), SECTION],
  ])('never takes an inherited member for an own one: %s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });

  it('answers with a message for rich text nested far past its depth limit', () => {
    let node: RichTextNode = { type: 'paragraph' };
    for (let depth = 0; depth < 100_000; depth += 1) node = { type: 'blockquote', content: [node] };
    const deep = withMaterial({ ...buildMaterial('note', 'n1'), richText: { version: 1, doc: { type: 'doc', content: [node] } } });
    expect(failureOf(deep)).toBe(FORMAT);
  });

  it.each<[string, unknown, string | undefined]>([
    ['an id of a million characters', withMaterial(buildMaterial('note', 'n'.repeat(1_000_000))), MATERIAL],
    ['a title of ten million characters', withMaterial(buildMaterial('note', 'n1', { title: 't'.repeat(10_000_000) })), undefined],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });

  // The workspace store refuses these, so a document holding one could never be saved again.
  it.each<[string, unknown, string | undefined]>([
    ['an id holding a lone surrogate', withMaterial(buildMaterial('note', 'n\ud800')), FORMAT],
    ['a title holding lone surrogates', withMaterial(buildMaterial('note', 'n1', { title: '\udc00\ud800' })), FORMAT],
    ['a title cut inside an emoji', withMaterial(buildMaterial('note', 'n1', { title: 'Plan \ud83d' })), FORMAT],
    ['a title holding a whole emoji', withMaterial(buildMaterial('note', 'n1', { title: 'Plan \ud83d\ude00' })), undefined],
    ['a boardId holding a lone surrogate', hostile({ boardId: '\udbff' }), FORMAT],
    ['a url holding a lone surrogate', withMaterial(buildMaterial('source', 's1', { url: 'https://example.com/\ud800' })), FORMAT],
    ['an unexamined member named with a lone surrogate', hostile({ lastScreen: { '\udfff': 1 } }), FORMAT],
    ['an unexamined member nested 128 deep', hostile({ lastScreen: nested(127) }), undefined],
    ['an unexamined member nested 129 deep', hostile({ lastScreen: nested(128) }), FORMAT],
  ])('%s', (_name, document, sentence) => {
    expect(failureOf(document)).toBe(sentence);
  });

  it.each<[string, unknown]>([
    ['objects holding numbers', hostile({ objects: { n1: 1 } })],
    ['placements holding null', hostile({ placements: [null] })],
    ['edges holding strings', hostile({ edges: ['e1'] })],
    ['sections holding arrays', hostile({ sections: [[]] })],
    ['a revision holding null', hostile({ sourceRevisions: { v1: null } })],
    ['a relationship holding a number', hostile({ relationships: { r1: 5 } })],
    ['a checklist whose items are null', withMaterial(buildMaterial('checklist', 'k1', { items: [null] as never }), { version: 2 })],
    ['a Trash time that is an object', hostile({ objects: byId(buildMaterial('note', 'n1')), trash: { n1: {} } })],
    ['a camera that is a number', hostile({ boardViews: { root: 1 } })],
    ['a board path of numbers', hostile({ boardTrail: [1] })],
  ])('refuses wrong types with a message: %s', (_name, document) => {
    expect(failureOf(document)).toEqual(expect.any(String));
  });
});
