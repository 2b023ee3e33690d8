// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { layoutColumns } from './layout';
import { chainColumns, checklistPreset, columnRow, imageSlotPreset, notePreset, swatchPreset } from './recipes';
import { buildCanvasBoard, buildCard, geometryOf } from './testing';

describe('columnRow', () => {
  const row = columnRow(
    [
      { key: 'c0', title: 'First', cards: [notePreset({ key: 'n0' }), notePreset({ key: 'n1', h: 200 })] },
      { key: 'c1', title: 'Second', cards: [imageSlotPreset({ key: 'i0' })], width: 400 },
      ...['c2', 'c3', 'c4', 'c5', 'c6'].map((key) => ({ key, title: key, cards: [] })),
    ],
    100,
  );

  it('places the columns side by side with their cards below the header', () => {
    expect(row.sections.slice(0, 2)).toEqual([
      { id: 'c0', title: 'First', x: 0, y: 100, w: 340, h: 132, layout: 'vertical', children: ['n0', 'n1'], tone: 'linen' },
      { id: 'c1', title: 'Second', x: 378, y: 100, w: 400, h: 132, layout: 'vertical', children: ['i0'] },
    ]);
    expect(row.cards.map(({ key, x, y }) => ({ key, x, y }))).toEqual([
      { key: 'n0', x: 14, y: 156 },
      { key: 'n1', x: 14, y: 175 },
      { key: 'i0', x: 392, y: 156 },
    ]);
    expect(row.edges).toEqual([]);
    expect(row.x).toBe(378 + 400 + 38 + 5 * (340 + 38));
  });

  it('cycles the tones linen, none, mist, none, sage, none and then gives none', () => {
    expect(row.sections.map((section) => section.tone)).toEqual([
      'linen',
      undefined,
      'mist',
      undefined,
      'sage',
      undefined,
      undefined,
    ]);
  });

  it('keeps the preset fields and defaults', () => {
    expect(row.cards[0]).toMatchObject({ kind: 'note', w: 310, h: 166 });
    expect(row.cards[1]?.h).toBe(200);
    expect(row.cards[2]).toMatchObject({ kind: 'image', slot: true, w: 310, h: 174, tone: 'linen' });
    expect(checklistPreset({ key: 'k' })).toMatchObject({ w: 310, h: 140 });
    expect(swatchPreset({ key: 's', color: '#112233' })).toMatchObject({ kind: 'swatch', w: 155, h: 97, color: '#112233' });
  });

  it('chains each column to the next, right side to left side', () => {
    expect(chainColumns(row.sections.slice(0, 3))).toEqual([
      { from: 'c0', to: 'c1', fromSide: 'right', toSide: 'left' },
      { from: 'c1', to: 'c2', fromSide: 'right', toSide: 'left' },
    ]);
    expect(chainColumns([])).toEqual([]);
  });

  it('puts the first card where the column draws it', () => {
    const [column] = columnRow([{ key: 'c', title: 'C', cards: [notePreset({ key: 'n' })] }]).sections;
    const board = buildCanvasBoard({
      cards: [buildCard('n', 'file', { x: 14, y: 56, w: 310, h: 166 })],
      sections: column === undefined ? [] : [column],
    });
    expect(geometryOf(layoutColumns(board), 'n')).toMatchObject({ x: 14, y: 56 });
  });
});
