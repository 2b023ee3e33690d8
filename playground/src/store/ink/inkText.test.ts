// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isValidRichText } from '../../model/richText';
import type { RichTextValue } from '../../model/material';
import { initialEditorDoc, looksLikeMarkdown, markdownToRichText, plainTextDocument, richTextToMarkdown } from './inkText';

const text = (value: string, marks?: unknown[]) => ({ type: 'text', text: value, ...(marks && { marks }) });
const paragraph = (...content: unknown[]) => (content.length === 0 ? { type: 'paragraph' } : { type: 'paragraph', content });
function plainText(node: unknown): string {
  const { text: own = '', content = [] } = node as { text?: string; content?: unknown[] };
  return own + content.map(plainText).join('');
}
const richText = (...content: unknown[]) => ({ version: 1, doc: { type: 'doc', content } }) as RichTextValue;

describe('Markdown to the stored value', () => {
  it('reads headings, lists, quotes, tasks and marks', () => {
    const value = markdownToRichText('# T\n\n- a\n- b\n\n3. c\n\n> q\n\n- [x] done\n\nA **b** *i* <u>u</u> ~~s~~ `c` [l](https://e.org)');
    expect(value).toEqual(
      richText(
        { type: 'heading', attrs: { level: 1 }, content: [text('T')] },
        { type: 'bulletList', content: [{ type: 'listItem', content: [paragraph(text('a'))] }, { type: 'listItem', content: [paragraph(text('b'))] }] },
        { type: 'orderedList', attrs: { start: 3 }, content: [{ type: 'listItem', content: [paragraph(text('c'))] }] },
        { type: 'blockquote', content: [paragraph(text('q'))] },
        { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: true }, content: [paragraph(text('done'))] }] },
        paragraph(
          text('A '), text('b', [{ type: 'bold' }]), text(' '), text('i', [{ type: 'italic' }]), text(' '),
          text('u', [{ type: 'underline' }]), text(' '), text('s', [{ type: 'strike' }]), text(' '),
          text('c', [{ type: 'code' }]), text(' '), text('l', [{ type: 'link', attrs: { href: 'https://e.org' } }]),
        ),
      ),
    );
  });

  it.each([
    ['other HTML stays as text', 'a <div onclick="x">b</div> <script>c</script>', 'a <div onclick="x">b</div> <script>c</script>'],
    ['an automatic link to a safe address stays a link', 'see <https://e.org/x>', 'see https://e.org/x'],
    ['a link to another scheme keeps only its text', '[run](javascript:alert(1))', 'run'],
  ])('%s', (_name, markdown, plain) => {
    const value = markdownToRichText(markdown);
    expect(value).toBeDefined();
    expect(plainText(value?.doc)).toBe(plain);
    expect(JSON.stringify(value)).not.toContain('javascript');
  });

  it('gives a document with one empty paragraph for an empty text', () => {
    expect(markdownToRichText('')).toEqual(richText(paragraph()));
  });

  it.each([
    ['a fenced code block', 'a\n\n```\ncode\n```\n\nb'],
    ['an indented code block', 'intro\n\n    indented line'],
    ['a table', '| a | b |\n|---|---|\n| 1 | 2 |'],
    ['an image', '![alt](https://e.org/y.png) z'],
  ])('gives nothing for %s, which the editor could only show by dropping text', (_name, markdown) => {
    expect(markdownToRichText(markdown)).toBeUndefined();
    expect(initialEditorDoc(markdown)).toEqual(plainTextDocument(markdown));
  });

  it('gives nothing for a text nested beyond the value’s depth limit', () => {
    expect(markdownToRichText(`${'> '.repeat(45)}deep`)).toBeUndefined();
  });

  it.each([
    ['headings and lists', '# Title\n\n## Part\n\n- one\n  - nested\n- two\n\n1. first\n2. second'],
    ['tasks and quotes', '- [ ] open\n- [x] done\n\n> quoted **bold**'],
    ['marks and breaks', 'a *b* **c** ~~d~~ `e` <u>f</u>  \nnext [g](https://e.org/?q=1#h)'],
  ])('reads back %s as the same value', (_name, markdown) => {
    const value = markdownToRichText(markdown);
    expect(value).toBeDefined();
    expect(markdownToRichText(richTextToMarkdown(value!))).toEqual(value);
  });
});

describe('the document shown for a material', () => {
  it('is the stored value when valid', () => {
    const value = richText(paragraph(text('stored', [{ type: 'bold' }])));
    expect(initialEditorDoc('body text', value)).toEqual(value.doc);
  });

  it('is the body read as Markdown when the stored value is invalid', () => {
    const invalid = { version: 1, doc: { type: 'doc', content: [] } };
    expect(initialEditorDoc('**bold**', invalid)).toEqual(richText(paragraph(text('bold', [{ type: 'bold' }]))).doc);
  });

  it('is the body as plain paragraphs when Markdown cannot hold it', () => {
    const body = `${'> '.repeat(45)}deep\r\n\rlast`;
    expect(initialEditorDoc(body)).toEqual(plainTextDocument(body));
    expect(plainTextDocument('a\r\n\rb')).toEqual({ type: 'doc', content: [paragraph(text('a')), paragraph(), paragraph(text('b'))] });
  });

  it('always leads to a valid value after normalising', () => {
    expect(isValidRichText(markdownToRichText('plain'))).toBe(true);
  });
});

describe('whether a pasted text is Markdown', () => {
  it.each([
    ['# Title\n- one\n- two', true],
    ['   ### third level', true],
    ['#### fourth level', false],
    ['> quoted', true],
    ['12) item', true],
    ['some **bold** words', true],
    ['an *emphasis* here', true],
    ['an _emphasis_ here', true],
    ['a [link](https://e.org)', true],
    ['just words, 3.5 apples and snake_case', false],
    ['# Title\n```\ncode\n```', false],
    ['# Title\n~~~', false],
    ['# Title\n| a | b |', false],
    ['- item ![pic](x.png)', false],
    ['- item <b>html</b>', false],
    ['- item </x>', false],
    ['- item <!-- c -->', false],
    ['- item 1 < 2', true],
  ])('%j → %s', (pasted, expected) => {
    expect(looksLikeMarkdown(pasted)).toBe(expected);
  });
});
