// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import type { Transcript } from '../../model/material';
import {
  buildBoard,
  buildBoardCard,
  buildDocument,
  buildMaterial,
  buildPlacement,
  buildRevision,
  buildSection,
  byId,
} from '../../model/testing';
import { NO_FILTERS, searchEntries, shownResults, type NativeSearchPage, type SearchInput } from './searchResults';
import { markedParts, prefixMatches, textMatches, titleRank } from './searchText';

describe('word matching', () => {
  it.each([
    { query: 'her', text: 'A heron at dawn', prefix: true, content: true },
    { query: 'eron', text: 'A heron at dawn', prefix: false, content: false },
    { query: 'HERON daw', text: 'a heron, at DAWN', prefix: true, content: true },
    { query: '"heron at"', text: 'A heron at dawn', prefix: true, content: true },
    { query: '"at heron"', text: 'A heron at dawn', prefix: true, content: false },
    { query: '"her at"', text: 'A heron at dawn', prefix: true, content: false },
    { query: 'Ærø', text: 'Sailing to ærøskøbing', prefix: true, content: true },
    { query: '!!', text: 'anything', prefix: false, content: false },
    { query: '', text: 'anything', prefix: true, content: false },
  ])('$query in "$text"', ({ query, text, prefix, content }) => {
    expect(prefixMatches(query.trim(), text)).toBe(prefix);
    expect(textMatches(query, text)).toBe(content);
  });

  it('ranks an equal title before one that begins with the query, before one that only holds it', () => {
    expect(['Field notes', 'Notes', 'Notes on herons', 'Herons'].map((title) => titleRank(title, ' notes '))).toEqual([2, 0, 1, 3]);
  });

  it('marks every word that begins with a query word, longer query words first', () => {
    expect(markedParts('Heron herons and hens', 'he heron')).toEqual([
      { text: 'Heron', marked: true },
      { text: ' ', marked: false },
      { text: 'herons', marked: true },
      { text: ' and ', marked: false },
      { text: 'hens', marked: true },
    ]);
  });
});

function input(document: WorkspaceDocument, overrides: Partial<SearchInput> = {}): SearchInput {
  return {
    document,
    scope: 'material',
    query: '',
    page: undefined,
    busy: false,
    filters: NO_FILTERS,
    currentBoard: 'root',
    recentKeys: [],
    recentBoards: [],
    ...overrides,
  };
}

const page = (overrides: Partial<NativeSearchPage> = {}): NativeSearchPage => ({ hits: [], next_cursor: null, ...overrides });
const keys = (document: WorkspaceDocument, overrides: Partial<SearchInput>) => searchEntries(input(document, overrides)).map((entry) => entry.key);

/** Root shows "here" and "notes-here"; the board "far" shows "notes-far". */
const placedDocument = buildDocument({
  objects: byId(
    buildMaterial('note', 'here', { title: 'Heron field notes' }),
    buildMaterial('note', 'notes-here', { title: 'Heron' }),
    buildMaterial('note', 'notes-far', { title: 'Heron' }),
    buildMaterial('note', 'prefix', { title: 'Herons at dusk' }),
    buildMaterial('note', 'gone', { title: 'Heron' }),
    buildBoardCard('far-card', 'far'),
  ),
  trash: { gone: '2024-01-01T00:00:00.000Z' },
  placements: [buildPlacement('p1', 'here'), buildPlacement('p2', 'notes-here'), buildPlacement('p3', 'far-card')],
  boards: { far: buildBoard({ boardTitle: 'Far shore', placements: [buildPlacement('p4', 'notes-far')] }) },
});

describe('results', () => {
  it('puts what is on the shown board first, then orders by how well the title matches, and leaves out the trash', () => {
    expect(keys(placedDocument, { query: 'heron' })).toEqual([
      'material:notes-here',
      'material:here',
      'material:notes-far',
      'material:prefix',
    ]);
  });

  it('with no query lists recent results and recently visited boards in material scope, nothing in content scope', () => {
    const recent = { recentKeys: ['material:prefix', 'material:gone', 'board:far'], recentBoards: ['root', 'far', 'missing'] };
    // The shown board is left out of the recent boards.
    expect(keys(placedDocument, recent)).toEqual(['material:prefix', 'board:far']);
    expect(keys(placedDocument, { ...recent, scope: 'content' })).toEqual([]);
  });

  it('matches only the shown board while the native search runs, and the whole document when it failed', () => {
    expect(keys(placedDocument, { query: 'heron', busy: true })).toEqual(['material:notes-here', 'material:here']);
    expect(keys(placedDocument, { query: 'dusk', busy: false })).toEqual(['material:prefix']);
  });

  it('merges native hits after the local matches of the shown board, once each', () => {
    const native = page({ hits: [{ id: 'prefix', title: '', kind: 'note', snippet: 'at dusk' }, { id: 'here', title: '', kind: 'note', snippet: '' }] });
    expect(keys(placedDocument, { query: 'heron', page: native })).toEqual(['material:notes-here', 'material:here', 'material:prefix']);
  });

  it('calls a note without a title by its first line of text, and other untitled materials "Untitled"', () => {
    const untitled = buildDocument({
      objects: byId(
        buildMaterial('note', 'jotted', { title: '', body: '\n  Heron by the weir  \nat dawn' }),
        buildMaterial('document', 'draft', { title: '', body: 'Heron draft' }),
        buildMaterial('note', 'long', { title: '', body: `Heron ${'x'.repeat(200)}` }),
      ),
    });
    const found = searchEntries(input(untitled, { query: 'heron' }));
    expect(Object.fromEntries(found.map((entry) => [entry.id, entry.title]))).toEqual({
      jotted: 'Heron by the weir',
      draft: 'Untitled',
      long: `Heron ${'x'.repeat(94)}`,
    });
  });

  it('shows every entry once a native page came back, else the first forty with more offered', () => {
    const many = Array.from({ length: 45 }, (_, index) => ({ key: `material:${index}`, id: `${index}`, title: '', kind: 'note' as const, here: false }));
    expect(shownResults(many, undefined, 40)).toMatchObject({ more: true });
    expect(shownResults(many, undefined, 40).entries).toHaveLength(40);
    expect(shownResults(many, page({ next_cursor: null }), 40)).toEqual({ entries: many, more: false });
    expect(shownResults(many, page({ next_cursor: '40' }), 40).more).toBe(true);
  });
});

const transcript: Transcript = {
  id: 't1',
  model: 'tiny',
  createdAt: '2024-05-01T10:00:00.000Z',
  durationMs: 120_000,
  raw: [
    { id: 's1', startMs: 0, endMs: 4000, text: 'Opening words' },
    { id: 's2', startMs: 65_000, endMs: 70_000, text: 'the grey herons nest' },
  ],
  edits: { s1: 'A heron calls' },
};

const contentDocument = buildDocument({
  objects: byId(
    buildMaterial('audio', 'talk', { title: 'Interview', activeRevisionId: 'talk-r1' }),
    buildMaterial('pdf', 'paper', { title: 'Survey', activeRevisionId: 'paper-r2' }),
    buildMaterial('note', 'phrase', { title: 'Notes', body: 'the heron flew north' }),
    buildMaterial('note', 'scattered', { title: 'Scattered', body: 'north of the heron colony flew' }),
    buildMaterial('image', 'picture', { title: 'Heron picture' }),
  ),
  sourceRevisions: byId(
    buildRevision('talk-r1', 'talk', { kind: 'audio', mediaHash: 'a'.repeat(64), transcripts: [transcript], activeTranscripts: { primary: 't1' } }),
    buildRevision('paper-r1', 'paper', { kind: 'pdf', mediaHash: 'b'.repeat(64) }),
    buildRevision('paper-r2', 'paper', { kind: 'pdf', mediaHash: 'c'.repeat(64) }),
  ),
  placements: [buildPlacement('p-talk', 'talk')],
  sections: [buildSection('s-heron', { title: 'Heron studies' })],
  inbox: ['phrase'],
});

describe('content scope', () => {
  it('finds the transcript segment, with its edit, labelled by its start, and places the material on its board', () => {
    const native = page({ hits: [{ id: 'talk', title: 'Interview', kind: 'audio', snippet: '' }] });
    const [entry] = searchEntries(input(contentDocument, { scope: 'content', query: 'calls', page: native }));
    expect(entry).toMatchObject({
      key: 'material:talk',
      place: { boardId: 'root', placementId: 'p-talk' },
      location: { revision: 'talk-r1', target: { kind: 'cue', transcriptId: 't1', cueId: 's1' }, label: '0:00', snippet: 'A heron calls' },
      context: 'Root · 0:00',
    });
  });

  it('keeps PDF matches of the active revision only, labelled by page', () => {
    const pdf = {
      matches: [
        { id: 'paper', revision: 'paper-r1', page: 0, snippet: 'old' },
        { id: 'paper', revision: 'paper-r2', page: 4, snippet: 'herons in the estuary' },
      ],
      indexing: false,
      incomplete: false,
    };
    const entries = searchEntries(input(contentDocument, { scope: 'content', query: 'estuary', page: page({ pdf }) }));
    expect(entries.find((entry) => entry.id === 'paper')).toMatchObject({
      location: { revision: 'paper-r2', label: 'Page 5', snippet: 'herons in the estuary' },
      snippet: 'herons in the estuary',
    });
    const stale = { ...pdf, matches: [pdf.matches[0]!] };
    expect(searchEntries(input(contentDocument, { scope: 'content', query: 'estuary', page: page({ pdf: stale }) }))).toEqual([]);
  });

  it('takes a quoted query as a phrase, although every word would prefix-match more', () => {
    const found = keys(contentDocument, { scope: 'content', query: '"heron flew"', busy: false });
    expect(found).toEqual(['material:phrase']);
    expect(keys(contentDocument, { scope: 'content', query: 'heron flew', busy: false })).toContain('material:scattered');
  });

  it('lists sections in content scope and applies the type and board filters', () => {
    const query = { scope: 'content' as const, query: 'heron', busy: false };
    expect(keys(contentDocument, query)).toContain('section:root:s-heron');
    expect(keys(contentDocument, { ...query, filters: { type: 'image', board: '' } })).toEqual(['material:picture']);
    expect(keys(contentDocument, { ...query, filters: { type: 'section', board: '' } })).toEqual(['section:root:s-heron']);
    const nativeHit = page({ hits: [{ id: 'picture', title: '', kind: 'image', snippet: '' }] });
    expect(keys(contentDocument, { ...query, page: nativeHit, filters: { type: 'note', board: '' } })).not.toContain('material:picture');
    expect(keys(contentDocument, { ...query, filters: { type: '', board: 'root' } })).not.toContain('material:phrase');
  });

  it('says "Inbox" for an unplaced inbox material', () => {
    const entries = searchEntries(input(contentDocument, { scope: 'content', query: '"heron flew"' }));
    expect(entries[0]).toMatchObject({ key: 'material:phrase', context: 'Inbox', snippet: 'the heron flew north' });
  });
});
