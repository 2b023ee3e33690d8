// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDocument, buildMaterial, byId } from '../../model/testing';
import { LIST_PAGE_SIZE, listEntry, listPage } from './materialList';

describe('the list view of materials', () => {
  it.each([
    ['a plain note reads as its body without bold marks', buildMaterial('note', 'n', { title: 'Tide', body: 'Low **water** at six' }), true, 'Low water at six'],
    ['a plain note without a body reads as its title', buildMaterial('note', 'n', { title: 'Tide', body: '' }), true, 'Tide'],
    ['an empty plain note says so', buildMaterial('note', 'n', { title: '', body: '' }), true, 'Empty note'],
    ['a title note reads as a titled entry', buildMaterial('note', 'n', { title: 'Tide', body: 'Six', presentation: 'title' }), false, 'Six'],
    ['a document keeps its title apart from its text', buildMaterial('document', 'd', { title: 'Report', body: '' }), false, ''],
  ] as const)('%s', (_name, material, plainNote, text) => {
    const entry = listEntry(material);
    expect({ plainNote: entry.plainNote, text: entry.text }).toEqual({ plainNote, text });
  });

  it('cuts the text to 160 characters and names untitled materials', () => {
    const entry = listEntry(buildMaterial('source', 's', { title: '', body: 'x'.repeat(200) }));
    expect(entry.title).toBe('Untitled');
    expect(entry.text).toHaveLength(160);
  });

  it('shows materials outside Trash in document order, a page at a time', () => {
    const materials = Array.from({ length: LIST_PAGE_SIZE + 2 }, (_, index) => buildMaterial('note', `m${index}`));
    const document = buildDocument({ objects: byId(...materials), trash: { m1: '2026-01-01T00:00:00Z' } });
    const first = listPage(document, LIST_PAGE_SIZE);
    expect(first.entries.map((entry) => entry.material.id).slice(0, 3)).toEqual(['m0', 'm2', 'm3']);
    expect(first.entries).toHaveLength(LIST_PAGE_SIZE);
    expect(first.more).toBe(true);
    const all = listPage(document, 2 * LIST_PAGE_SIZE);
    expect(all.entries).toHaveLength(LIST_PAGE_SIZE + 1);
    expect(all.more).toBe(false);
  });
});
