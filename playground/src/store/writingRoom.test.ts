import { describe, expect, it } from 'vitest';
import { documentMarkdown } from './writingRoom';

describe('a document as Markdown', () => {
  it.each([
    [{ title: ' *Notes* on [x] <y> `z` \\ _w_ ', body: 'Line one\n\nLine two  \n\n' }, '# \\*Notes\\* on \\[x\\] \\<y\\> \\`z\\` \\\\ \\_w\\_\n\nLine one\n\nLine two\n'],
    [{ title: '   ', body: 'Just text' }, 'Just text\n'],
    [{ title: 'Empty', body: '' }, '# Empty\n\n\n'],
  ])('%j is written as %j', (material, text) => {
    expect(documentMarkdown(material)).toBe(text);
  });
});
