// @vitest-environment node
import { describe, expect, it } from 'vitest';
import linkVectors from '../../../tests/vectors/rich-text/safe_link_href.json';
import validVectors from '../../../tests/vectors/rich-text/valid.json';
import { MATERIAL_LINK_BASE, materialLink } from './document';
import type { RichTextNode, RichTextValue } from './material';
import {
  LINK_HREF_MAX_BYTES,
  LINK_TITLE_MAX_BYTES,
  RICH_TEXT_MAX_DEPTH,
  RICH_TEXT_MAX_NODES,
  RICH_TEXT_MAX_TEXT_BYTES,
  isSafeLinkHref,
  isValidRichText,
  remapRichTextLinks,
  toStoredRichText,
  type EditorNode,
} from './richText';
import { vectorFile } from './testing';

type Expectation = boolean | { readonly native: boolean; readonly frontend: boolean };

function frontendAnswer(expected: Expectation): boolean {
  return typeof expected === 'boolean' ? expected : expected.frontend;
}

function valueOf(...blocks: RichTextNode[]): RichTextValue {
  return { version: 1, doc: { type: 'doc', content: blocks } };
}

function paragraph(...inlines: RichTextNode[]): RichTextNode {
  return { type: 'paragraph', content: inlines };
}

function text(content: string, marks?: RichTextNode['marks']): RichTextNode {
  return { type: 'text', text: content, ...(marks !== undefined && { marks }) };
}

function link(href: string, title?: string): NonNullable<RichTextNode['marks']>[number] {
  return { type: 'link', attrs: { href, ...(title !== undefined && { title }) } };
}

function editorDocOf(...blocks: EditorNode[]): EditorNode {
  return { type: 'doc', content: blocks };
}

/** A doc whose innermost paragraph lies at `paragraphDepth`, nested in blockquotes. */
function nestedValue(paragraphDepth: number, inlines: RichTextNode[] = []): RichTextValue {
  let node = paragraph(...inlines);
  for (let depth = paragraphDepth; depth > 1; depth -= 1) node = { type: 'blockquote', content: [node] };
  return valueOf(node);
}

describe('isValidRichText', () => {
  const vectors = vectorFile<unknown, Expectation>(validVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidRichText(input)).toBe(frontendAnswer(expected));
  });

  it('counts every node, the doc included', () => {
    const breaks: RichTextNode[] = Array.from({ length: RICH_TEXT_MAX_NODES - 2 }, () => ({ type: 'hardBreak' }));
    expect(isValidRichText(valueOf(paragraph(...breaks)))).toBe(true);
    expect(isValidRichText(valueOf(paragraph(...breaks, { type: 'hardBreak' })))).toBe(false);
  });

  it('allows a node at depth 40 and none deeper', () => {
    expect(isValidRichText(nestedValue(RICH_TEXT_MAX_DEPTH))).toBe(true);
    expect(isValidRichText(nestedValue(RICH_TEXT_MAX_DEPTH, [text('a')]))).toBe(false);
    expect(isValidRichText(nestedValue(RICH_TEXT_MAX_DEPTH + 1))).toBe(false);
  });

  it('adds the UTF-8 bytes of all text nodes', () => {
    // "é" is one UTF-16 unit but two UTF-8 bytes: the limit counts bytes.
    const half = text('\u00e9'.repeat(RICH_TEXT_MAX_TEXT_BYTES / 4));
    expect(isValidRichText(valueOf(paragraph(half, half)))).toBe(true);
    expect(isValidRichText(valueOf(paragraph(half, half, text('a'))))).toBe(false);
  });

  it('counts a lone surrogate as three bytes and does not refuse it', () => {
    const loneSurrogates = '\ud800'.repeat((RICH_TEXT_MAX_TEXT_BYTES - 1) / 3);
    expect(isValidRichText(valueOf(paragraph(text(loneSurrogates), text('a'))))).toBe(true);
    expect(isValidRichText(valueOf(paragraph(text(loneSurrogates), text('ab'))))).toBe(false);
  });

  it('limits link addresses and titles in UTF-8 bytes', () => {
    const prefix = 'https://example.com/';
    const fill = LINK_HREF_MAX_BYTES - prefix.length;
    const withLink = (mark: ReturnType<typeof link>) => valueOf(paragraph(text('x', [mark])));
    expect(isValidRichText(withLink(link(prefix + 'a'.repeat(fill))))).toBe(true);
    expect(isValidRichText(withLink(link(prefix + 'a'.repeat(fill + 1))))).toBe(false);
    expect(isValidRichText(withLink(link(prefix + '\u00e9'.repeat(LINK_HREF_MAX_BYTES / 2))))).toBe(false);
    expect(isValidRichText(withLink(link(prefix, '\u00e9'.repeat(LINK_TITLE_MAX_BYTES / 2))))).toBe(true);
    expect(isValidRichText(withLink(link(prefix, 'a'.repeat(LINK_TITLE_MAX_BYTES + 1))))).toBe(false);
  });

  it('answers false for hostile values without throwing', () => {
    let deep: unknown = { type: 'paragraph' };
    for (let level = 0; level < 100_000; level += 1) deep = { type: 'blockquote', content: [deep] };
    expect(isValidRichText({ version: 1, doc: { type: 'doc', content: [deep] } })).toBe(false);

    const many = Array.from({ length: 3 * RICH_TEXT_MAX_NODES }, () => ({ type: 'paragraph' }));
    expect(isValidRichText({ version: 1, doc: { type: 'doc', content: many } })).toBe(false);

    const huge = 'a'.repeat(64 * RICH_TEXT_MAX_TEXT_BYTES);
    expect(isValidRichText(valueOf(paragraph(text(huge))))).toBe(false);
  });

  it('reads own members only', () => {
    // JSON.parse makes "__proto__" an own member, which no node may hold.
    const parsed: unknown = JSON.parse(
      '{"version":1,"doc":{"type":"doc","content":[{"type":"paragraph"}],"__proto__":{"type":"doc"}}}',
    );
    expect(isValidRichText(parsed)).toBe(false);

    const inheritedType = Object.create({ type: 'paragraph' }) as object;
    expect(isValidRichText({ version: 1, doc: { type: 'doc', content: [inheritedType] } })).toBe(false);

    const inheritedContent = Object.assign(Object.create({ content: [{ type: 'paragraph' }] }) as object, {
      type: 'doc',
    });
    expect(isValidRichText({ version: 1, doc: inheritedContent })).toBe(false);

    const inheritedVersion = Object.assign(Object.create({ version: 1 }) as object, { doc: valueOf().doc, x: 1 });
    expect(isValidRichText(inheritedVersion)).toBe(false);
  });
});

describe('isSafeLinkHref', () => {
  const vectors = vectorFile<unknown, Expectation>(linkVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isSafeLinkHref(input)).toBe(frontendAnswer(expected));
  });

  it('refuses an oversized address without reading all of it', () => {
    expect(isSafeLinkHref(`https://example.com/${'a'.repeat(16 * 1024 * 1024)}`)).toBe(false);
  });

  it('passes a lone surrogate, which is neither a control nor white space', () => {
    expect(isSafeLinkHref('https://example.com/\ud800')).toBe(true);
    expect(isSafeLinkHref(`https://example.com/${'\udc00'.repeat(1360)}`)).toBe(false);
  });
});

describe('toStoredRichText', () => {
  it('turns an empty editor document into one empty paragraph', () => {
    expect(toStoredRichText({ type: 'doc' })).toEqual(valueOf({ type: 'paragraph' }));
    expect(toStoredRichText({ type: 'doc', content: [] })).toEqual(valueOf({ type: 'paragraph' }));
  });

  it.each([
    { name: 'javascript', href: 'javascript:alert(1)' },
    { name: 'data', href: 'data:text/html,x' },
    { name: 'mailto', href: 'mailto:a@example.com' },
    { name: 'user information', href: 'https://user@example.com' },
  ])('keeps the text of a $name link and drops its mark', ({ href }) => {
    const stored = toStoredRichText(
      editorDocOf(paragraph(text('click', [link(href)]))),
    );
    expect(stored).toEqual(valueOf(paragraph(text('click'))));
  });

  it('keeps what the stored form allows and drops the rest', () => {
    const editorDoc: EditorNode = {
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 2, textAlign: 'left', id: 'h' }, content: [text('Title')] },
        { type: 'heading', content: [{ type: 'text', text: 'Untitled level' }] },
        {
          type: 'paragraph',
          attrs: { textAlign: 'center' },
          content: [
            {
              type: 'text',
              text: 'marked',
              marks: [
                { type: 'highlight', attrs: { color: 'yellow' } },
                { type: 'bold', attrs: { ignored: true } },
                { type: 'link', attrs: { href: 'https://example.com', target: '_blank', rel: 'noopener', title: '' } },
              ],
            },
            text('titled', [link('https://example.com', 'Ex')]),
            { type: 'text', text: 'plain', marks: [{ type: 'highlight' }] },
            { type: 'hardBreak' },
          ],
        },
        { type: 'orderedList', content: [{ type: 'listItem', content: [{ type: 'paragraph', content: [] }] }] },
        {
          type: 'taskList',
          content: [
            { type: 'taskItem', attrs: { checked: 'true' }, content: [{ type: 'paragraph' }] },
            { type: 'taskItem', attrs: { checked: true }, content: [{ type: 'paragraph' }] },
            { type: 'taskItem', content: [{ type: 'paragraph' }] },
          ],
        },
      ],
    };
    expect(toStoredRichText(editorDoc)).toEqual(
      valueOf(
        { type: 'heading', attrs: { level: 2 }, content: [text('Title')] },
        { type: 'heading', attrs: { level: 1 }, content: [text('Untitled level')] },
        paragraph(
          text('marked', [{ type: 'bold' }, link('https://example.com')]),
          text('titled', [link('https://example.com', 'Ex')]),
          text('plain'),
          { type: 'hardBreak' },
        ),
        { type: 'orderedList', attrs: { start: 1 }, content: [{ type: 'listItem', content: [{ type: 'paragraph' }] }] },
        {
          type: 'taskList',
          content: [
            { type: 'taskItem', attrs: { checked: false }, content: [{ type: 'paragraph' }] },
            { type: 'taskItem', attrs: { checked: true }, content: [{ type: 'paragraph' }] },
            { type: 'taskItem', attrs: { checked: false }, content: [{ type: 'paragraph' }] },
          ],
        },
      ),
    );
  });

  it('writes members in the order type, text, attrs, marks, content', () => {
    const stored = toStoredRichText({
      type: 'doc',
      content: [
        { content: [{ marks: [{ type: 'bold' }], text: 'a', type: 'text' }], attrs: { level: 1 }, type: 'heading' },
      ],
    });
    const heading = stored?.doc.content?.[0];
    expect(Object.keys(heading ?? {})).toEqual(['type', 'attrs', 'content']);
    expect(Object.keys(heading?.content?.[0] ?? {})).toEqual(['type', 'text', 'marks']);
  });

  it.each<{ name: string; editorDoc: EditorNode | null | undefined }>([
    { name: 'nothing', editorDoc: undefined },
    { name: 'null', editorDoc: null },
    { name: 'a paragraph at the root', editorDoc: { type: 'paragraph' } },
    { name: 'a missing child', editorDoc: editorDocOf(null as unknown as EditorNode) },
    {
      name: 'a list item that starts with a heading',
      editorDoc: editorDocOf({
        type: 'bulletList',
        content: [{ type: 'listItem', content: [{ type: 'heading', attrs: { level: 1 } }] }],
      }),
    },
    { name: 'a heading of level 6', editorDoc: editorDocOf({ type: 'heading', attrs: { level: 6 } }) },
    { name: 'an empty text', editorDoc: editorDocOf({ type: 'paragraph', content: [{ type: 'text', text: '' }] }) },
    { name: 'a node of an unknown type', editorDoc: editorDocOf({ type: 'image', attrs: { src: 'x' } }) },
    {
      name: 'a link title over 1,024 bytes',
      editorDoc: editorDocOf(
        paragraph(text('a', [link('https://example.com', 'a'.repeat(LINK_TITLE_MAX_BYTES + 1))])),
      ),
    },
    { name: 'a document nested too deep', editorDoc: nestedValue(RICH_TEXT_MAX_DEPTH + 1).doc },
  ])('gives nothing for $name', ({ editorDoc }) => {
    expect(toStoredRichText(editorDoc)).toBeUndefined();
  });

  it('stops copying below the depth limit', () => {
    let deep: EditorNode = { type: 'paragraph' };
    for (let level = 0; level < 100_000; level += 1) deep = { type: 'blockquote', content: [deep] };
    expect(toStoredRichText({ type: 'doc', content: [deep] })).toBeUndefined();
  });

  it('keeps a document that reaches the depth limit', () => {
    const atLimit = nestedValue(RICH_TEXT_MAX_DEPTH - 1, [text('a')]);
    expect(toStoredRichText(atLimit.doc)).toEqual(atLimit);
  });
});

describe('remapRichTextLinks', () => {
  const idMap = new Map([
    ['m1', 'n1'],
    ['m2', 'n2'],
  ]);

  it('rewrites internal links in link marks at any depth, keeping their kind', () => {
    const value = valueOf(
      paragraph(text('a', [{ type: 'bold' }, link(materialLink('m1'), 'see')])),
      {
        type: 'bulletList',
        content: [{ type: 'listItem', content: [paragraph(text('b', [link(`${materialLink('m2', 'source')}`)]))] }],
      },
    );
    expect(remapRichTextLinks(value, idMap)).toEqual(
      valueOf(
        paragraph(text('a', [{ type: 'bold' }, link(materialLink('n1'), 'see')])),
        {
          type: 'bulletList',
          content: [{ type: 'listItem', content: [paragraph(text('b', [link(materialLink('n2', 'source'))]))] }],
        },
      ),
    );
  });

  it.each([
    { name: 'an id neither mapped nor known to the fallback', href: materialLink('m9') },
    { name: 'a link followed by a further path', href: `${materialLink('m1')}/more` },
    { name: 'a link followed by a query', href: `${materialLink('m1')}?x=1` },
    { name: 'a base address in other letter case', href: `${MATERIAL_LINK_BASE.toUpperCase()}material/m1` },
    { name: 'an external address', href: 'https://example.com/material/m1' },
  ])('leaves $name as it was', ({ href }) => {
    const value = valueOf(paragraph(text('a', [link(href)])));
    expect(remapRichTextLinks(value, idMap, () => undefined)).toEqual(value);
  });

  it('asks the fallback for ids the map lacks', () => {
    const value = valueOf(paragraph(text('a', [link(materialLink('m7'))])));
    const fallback = (oldId: string) => (oldId === 'm7' ? 'n7' : undefined);
    const expected = valueOf(paragraph(text('a', [link(materialLink('n7'))])));
    expect(remapRichTextLinks(value, idMap, fallback)).toEqual(expected);
  });

  it('leaves link text in text nodes and other members alone', () => {
    const value = valueOf({ type: 'heading', attrs: { level: 2 }, content: [text(materialLink('m1'))] });
    expect(remapRichTextLinks(value, idMap)).toEqual(value);
  });

  it('drops top-level members besides the doc and gives nothing for nothing', () => {
    const value = { ...valueOf(paragraph()), extra: true } as RichTextValue;
    expect(remapRichTextLinks(value, idMap)).toEqual(valueOf(paragraph()));
    expect(remapRichTextLinks(undefined, idMap)).toBeUndefined();
    expect(remapRichTextLinks(null, idMap)).toBeUndefined();
  });

  it('copies a hostile value without throwing', () => {
    let deep: unknown = paragraph(text('a', [link(materialLink('m1'))]));
    for (let level = 0; level < 100_000; level += 1) deep = { type: 'blockquote', content: [deep] };
    const hostileDoc = { type: 'doc', content: [deep, 'not a node', null] };
    const hostile = { version: 1, doc: hostileDoc } as unknown as RichTextValue;
    const remapped = remapRichTextLinks(hostile, idMap);
    expect(remapped?.doc.content?.[0]).toBe(deep);
    expect(remapped?.doc.content?.slice(1)).toEqual(['not a node', null]);
  });

  it('keeps a "__proto__" member of a node as an own member', () => {
    const linked = JSON.stringify(paragraph(text('a', [link(materialLink('m1'))])));
    const value = JSON.parse(
      `{"version":1,"doc":{"type":"doc","__proto__":{"polluted":true},"content":[${linked}]}}`,
    ) as RichTextValue;
    const remapped = remapRichTextLinks(value, idMap);
    expect(Object.hasOwn(remapped?.doc ?? {}, '__proto__')).toBe(true);
    expect(Object.getPrototypeOf(remapped?.doc)).toBe(Object.prototype);
    expect(isValidRichText(remapped)).toBe(false);
  });
});
