// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { materialLink } from '../../../model/document';
import type { Evidence } from '../../../model/material';
import { buildDocument, buildMaterial, byId } from '../../../model/testing';
import { escapeMarkdown, filmOutlineBody } from './filmOutline';

describe('film outline text', () => {
  it('escapes Markdown markup in titles and folds their lines', () => {
    expect(escapeMarkdown(' a*b_[c]\\d `e` <f> |g\nh ')).toBe('a\\*b\\_\\[c\\]\\\\d \\`e\\` \\<f\\> \\|g h');
  });

  it('lists each material with its link, its words and its source, in the chosen order', () => {
    const evidence = { revisionId: 'r1', mode: 'quotation', selectedText: 'first line\nsecond line', interpretation: ' why it matters ' } as Evidence;
    const document = buildDocument({
      objects: byId(
        buildMaterial('source', 'src', { title: 'Harbour log' }),
        buildMaterial('excerpt', 'q', { title: 'Tide *quote*', body: 'unused', sourceId: 'src', evidence, locator: 'p. 4' }),
        buildMaterial('note', 'n', { title: '', body: '  a plain thought  ' }),
        buildMaterial('note', 'binned', { title: 'Binned' }),
        buildMaterial('image', 'img', { title: 'Shore', body: 'ignored for images' }),
      ),
      trash: { binned: '2026-12-01T00:00:00.000Z' },
    });
    expect(filmOutlineBody(document, ['n', 'q', 'binned', 'img']).split('\n\n')).toEqual([
      '## Untitled',
      `[Open material](${materialLink('n')})`,
      'a plain thought',
      '## Tide \\*quote\\*',
      `[Open material](${materialLink('q')})`,
      '> first line\n> second line',
      'why it matters',
      `[Source · p. 4](${materialLink('q', 'source')})`,
      '## Shore',
      `[Open material](${materialLink('img')})`,
    ]);
  });
});
