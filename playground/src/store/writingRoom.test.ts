import { getSchema, type JSONContent } from '@tiptap/core';
import { Node as ProseNode } from '@tiptap/pm/model';
import { afterEach, describe, expect, it } from 'vitest';
import { materialLink } from '../model/document';
import { buildDocument, buildMaterial, buildRevision, byId } from '../model/testing';
import { inkExtensions } from './ink/inkExtensions';
import {
  REFERENCE_CANDIDATES_SHOWN,
  displayTitle,
  documentMarkdown,
  findMatches,
  findStatus,
  outlineHeadings,
  readWritingView,
  referenceCandidates,
  referenceContent,
  stepMatch,
  writeWritingView,
  writingViewKey,
} from './writingRoom';

const schema = getSchema(inkExtensions());
const docOf = (...content: JSONContent[]) => ProseNode.fromJSON(schema, { type: 'doc', content });
const text = (value: string) => ({ type: 'text', text: value });
const paragraph = (...content: JSONContent[]) => ({ type: 'paragraph', content });
const heading = (level: number, value: string) => ({ type: 'heading', attrs: { level }, content: value === '' ? [] : [text(value)] });

describe('a document as Markdown', () => {
  it.each([
    [' *Notes* on [x] <y> `z` \\ _w_ ', 'Line one\n\nLine two  \n\n', '# \\*Notes\\* on \\[x\\] \\<y\\> \\`z\\` \\\\ \\_w\\_\n\nLine one\n\nLine two\n'],
    ['   ', 'Just text', 'Just text\n'],
    ['Empty', '', '# Empty\n\n\n'],
  ])('%j with %j is written as %j', (title, markdown, written) => {
    expect(documentMarkdown(title, markdown)).toBe(written);
  });
});

describe('find in document', () => {
  const doc = docOf(paragraph(text('One. one')), paragraph(text('x'), { type: 'hardBreak' }, text('ONE.x')), heading(2, 'İstanbul one'));

  it('matches literal text ignoring case, a full stop only as a full stop', () => {
    const ranges = findMatches(doc, ' one. ');
    expect(ranges.map(({ from, to }) => doc.textBetween(from, to))).toEqual(['One.', 'ONE.']);
    expect(findMatches(doc, 'one').length).toBe(4);
  });

  it('reads a hard break as a line break', () => {
    const [range] = findMatches(doc, 'x\none');
    expect(range).toBeDefined();
    expect(doc.textBetween(range!.from, range!.to, '', '\n')).toBe('x\nONE');
  });

  it('gives nothing for an empty query', () => {
    expect(findMatches(doc, '   ')).toEqual([]);
  });

  it.each([
    ['', 0, 0, ''],
    ['a', 0, 0, 'No matches'],
    ['a', 0, 3, '1 of 3'],
    ['a', 2, 3, '3 of 3'],
  ])('status for %j at %i of %i is %j', (query, current, total, status) => {
    expect(findStatus(query, current, total)).toBe(status);
  });

  it('wraps around at both ends', () => {
    expect(stepMatch(0, 3, true)).toBe(2);
    expect(stepMatch(2, 3, false)).toBe(0);
    expect(stepMatch(0, 0, false)).toBe(0);
  });
});

describe('the outline', () => {
  it('lists headings with text in order, with their levels', () => {
    const doc = docOf(heading(1, 'Top'), paragraph(text('x')), heading(3, '  '), { type: 'blockquote', content: [heading(2, 'Inner')] });
    expect(outlineHeadings(doc).map(({ level, text: title }) => [level, title])).toEqual([
      [1, 'Top'],
      [2, 'Inner'],
    ]);
  });
});

describe('references', () => {
  const source = buildMaterial('source', 'src', { title: 'Field study', url: 'https://e.org/study' });
  const revision = buildRevision('rev', 'src', { title: 'Field study, May', originalUrl: 'https://e.org/may' });
  const quote = buildMaterial('excerpt', 'quote', {
    title: '',
    body: 'A striking line',
    sourceId: 'src',
    evidence: { revisionId: 'rev', mode: 'quotation', selectedText: 'first line\nsecond line', selector: { kind: 'pdf', page: 4, rects: [] } } as never,
  });
  const document = buildDocument({
    objects: byId(
      buildMaterial('note', 'self', { title: 'This note' }),
      source,
      quote,
      buildMaterial('board', 'board-card', { title: 'A board' }),
      buildMaterial('note', 'trashed', { title: 'Gone' }),
      buildMaterial('note', 'plain', { title: '  ', body: '' }),
    ),
    sourceRevisions: byId(revision),
    trash: { trashed: '2024-01-01T00:00:00.000Z' },
  });

  it('offers other materials outside boards and the Trash, matching every term in title or quoted text', () => {
    expect(referenceCandidates(document, 'self', '').map(({ id }) => id)).toEqual(['src', 'quote', 'plain']);
    expect(referenceCandidates(document, 'self', '  SECOND   striking ')).toEqual([{ id: 'quote', title: 'A striking line', location: 'Page 5' }]);
    expect(referenceCandidates(document, 'self', 'field gone')).toEqual([]);
  });

  it('offers at most a dozen', () => {
    const many = buildDocument({ objects: byId(...Array.from({ length: 20 }, (_, index) => buildMaterial('note', `n${index}`))) });
    expect(referenceCandidates(many, 'n0', '')).toHaveLength(REFERENCE_CANDIDATES_SHOWN);
  });

  it.each([
    [{ title: ' T ', body: 'b' }, 'T'],
    [{ title: '', body: `  ${'b'.repeat(100)}` }, 'b'.repeat(80)],
    [{ title: '', body: ' ' }, 'Untitled material'],
  ])('display title of %j is %j', (material, title) => {
    expect(displayTitle(material)).toBe(title);
  });

  it('inserts a quotation, then a citation to the source view and the original address', () => {
    expect(referenceContent(document, quote)).toEqual([
      { type: 'blockquote', content: [paragraph(text('first line'), { type: 'hardBreak' }, text('second line'))] },
      paragraph(
        { type: 'text', text: 'Field study, May · Page 5', marks: [{ type: 'link', attrs: { href: materialLink('quote', 'source') } }] },
        text(' · '),
        { type: 'text', text: 'Original', marks: [{ type: 'link', attrs: { href: 'https://e.org/may' } }] },
      ),
    ]);
  });

  it('cites a plain material by its title and locator, without an unsafe original', () => {
    const note = buildMaterial('note', 'n', { title: 'Memo', locator: 'p. 3', url: 'javascript:alert(1)' });
    expect(referenceContent(document, note)).toEqual([
      paragraph({ type: 'text', text: 'Memo · p. 3', marks: [{ type: 'link', attrs: { href: materialLink('n') } }] }),
    ]);
  });
});

describe('the view state', () => {
  afterEach(() => localStorage.clear());

  it('is kept per library and material and read back', () => {
    const key = writingViewKey({ libraryId: 'lib' }, 'm1');
    expect(key).toBe('mivora-writing-view:lib:m1');
    expect(writingViewKey({}, 'm1')).toBe('mivora-writing-view:local:m1');
    writeWritingView(key, { scroll: 120, selection: { from: 3, to: 7 } });
    expect(readWritingView(key)).toEqual({ scroll: 120, selection: { from: 3, to: 7 } });
  });

  it.each([
    ['not JSON', '{', {}],
    ['a negative scroll', '{"scroll":-5,"selection":null}', { scroll: 0 }],
    ['fractional positions', '{"scroll":"9","selection":{"from":1.5,"to":2}}', {}],
  ])('ignores what it cannot use: %s', (_name, stored, read) => {
    localStorage.setItem('k', stored);
    expect(readWritingView('k')).toEqual(read);
  });
});
