// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildCard, type TestCard } from '../../board/testing';
import type { Section, WorkspaceDocument } from '../../model/document';
import { buildColumn } from '../../model/testing';
import {
  connectionEndNames,
  connectionLabelCommand,
  geometryFields,
  linkingHint,
  propertiesButtons,
  propertiesHeading,
  selectionCountText,
  selectionToolbarEntries,
  selectionToolbarPlace,
  centreInsideWindow,
  opensAbove,
  stackProposalText,
  toneSelection,
} from './floatingTools';
import { buildActionBoard } from './testing';

function board(cards: readonly TestCard[], sections: readonly Section[] = []): WorkspaceDocument {
  return buildActionBoard({ cards, sections });
}

const WINDOW = { width: 1200, height: 800 };
const CAMERA = { x: 0, y: 0, zoom: 1 };

describe('the selection toolbar', () => {
  const doc = board(
    [
      buildCard('free', 'note', { x: 400, y: 300, w: 200, h: 100 }),
      buildCard('edge', 'note', { x: -500, y: 10, w: 100 }),
      buildCard('stacked', 'note', { x: 400, y: 400, stackId: 's' }),
      buildCard('member', 'note'),
      buildCard('other', 'note', { stackId: 's' }),
    ],
    [buildColumn('col', ['member'], { x: 0, y: 200, w: 300 })],
  );

  it.each([
    ['above a card', 'free', WINDOW, { x: 500, y: 238, tonePickerAbove: true }],
    ['clamped to the window', 'edge', WINDOW, { x: 180, y: 76, tonePickerAbove: false }],
    ['higher above a stack', 'stacked', WINDOW, { x: 520, y: 295, tonePickerAbove: true }],
    ['below the header of a column', 'member', WINDOW, { x: 180, y: 248, tonePickerAbove: true }],
    ['centred in a narrow window', 'free', { width: 360, height: 800 }, { x: 180, y: 238, tonePickerAbove: true }],
  ] as const)('sits %s', (_name, id, window, expected) => {
    expect(selectionToolbarPlace(doc, id, CAMERA, window)).toEqual(expected);
  });

  it.each([
    ['a box that fits stays at its centre', 700, 400, 700],
    ['a box near the left edge moves in', 180, 620, 318],
    ['a box near the right edge moves in', 1260, 620, 1122],
    ['a box wider than the window is centred', 300, 1500, 720],
  ] as const)('keeps the whole toolbar in the window: %s', (_name, wanted, width, centre) => {
    expect(centreInsideWindow(wanted, width, 1440)).toBe(centre);
  });

  it('opens the properties popover above only when it does not fit below and there is more room above', () => {
    expect(opensAbove(300, 340, 320, 900)).toBe(false);
    expect(opensAbove(740, 780, 320, 900)).toBe(true);
    expect(opensAbove(200, 240, 800, 900)).toBe(false);
  });

  it('offers its buttons by the size of the selection', () => {
    const one = selectionToolbarEntries(1, false);
    expect(one.flatMap((entry) => (entry.kind === 'button' ? [`${entry.label}${entry.enabled ? '' : ' (off)'}`] : ['|']))).toEqual([
      'Open',
      'Reuse',
      'Connect',
      '|',
      'Create section from selection',
      'Placement properties',
      'Remove',
    ]);
    const three = selectionToolbarEntries(3, true);
    expect(three.flatMap((entry) => (entry.kind === 'button' ? [`${entry.label}${entry.enabled ? '' : ' (off)'}`] : ['|']))).toEqual([
      'Open',
      'Reuse (off)',
      'Connect (off)',
      'Align left',
      'Stack',
      '|',
      'Create section from selection',
      'Placement properties',
      'Remove',
    ]);
    expect(selectionCountText(1)).toBeUndefined();
    expect(selectionCountText(3)).toBe('3 items');
  });
});

describe('placement properties', () => {
  const doc = board(
    [
      buildCard('a', 'note', { x: 1.234, w: 2000, rotation: -200_000 }),
      buildCard('n1', 'note'),
      buildCard('n2', 'image'),
      buildCard('n3', 'note'),
    ],
    [buildColumn('col', ['n1', 'n2', 'n3'])],
  );

  it('offers every field of a free card, widened to hold odd values', () => {
    expect(geometryFields(doc, doc.placements[0]!)).toEqual([
      { key: 'x', label: 'X', accessibleName: 'Placement x', value: 1.23, min: -100_000, max: 100_000 },
      { key: 'y', label: 'Y', accessibleName: 'Placement y', value: 0, min: -100_000, max: 100_000 },
      { key: 'w', label: 'Width', accessibleName: 'Placement w', value: 2000, min: 140, max: 2000 },
      { key: 'h', label: 'Height', accessibleName: 'Placement h', value: 160, min: 120, max: 1600 },
      { key: 'rotation', label: 'Rotation', accessibleName: 'Placement rotation', value: -200_000, min: -200_000, max: 100_000 },
    ]);
  });

  it('offers only the height of a note in a column, and nothing for an image there', () => {
    expect(geometryFields(doc, doc.placements[1]!).map((field) => field.key)).toEqual(['h']);
    expect(geometryFields(doc, doc.placements[2]!)).toEqual([]);
  });

  it('moves a column member within its column, disabled at the ends', () => {
    const facts = { selection: ['n1'], groupable: false, oneGroup: undefined, movableToBoard: true };
    const buttons = propertiesButtons(doc, facts);
    expect(buttons.map((button) => `${button.label}${button.enabled ? '' : ' (off)'}`)).toEqual([
      'Move to board…',
      'Move up in column (off)',
      'Move down in column',
      'Release to canvas',
      'Fit selection',
      'Bring to front',
      'Send to back',
    ]);
    expect(buttons[2]?.action).toEqual({
      type: 'command',
      command: { type: 'reparentSection', ids: ['n1'], sectionId: 'col', index: 1 },
    });
    expect(propertiesHeading(1)).toBe('Placement');
  });

  it('arranges several, and ungroups one group', () => {
    const facts = { selection: ['a', 'n1', 'n3'], groupable: false, oneGroup: 'g', movableToBoard: true };
    expect(propertiesButtons(doc, facts).map((button) => button.label)).toEqual([
      'Ungroup',
      'Fit selection',
      'Bring to front',
      'Send to back',
      'Align left',
      'Align top',
      'Distribute horizontally',
      'Distribute vertically',
    ]);
    expect(propertiesHeading(3)).toBe('Arrangement');
  });

  it('dissolves the pile of one stacked card', () => {
    const stacked = board([buildCard('s1', 'note', { stackId: 's' }), buildCard('s2', 'note', { stackId: 's' })]);
    const facts = { selection: ['s1'], groupable: false, oneGroup: undefined, movableToBoard: false };
    expect(propertiesButtons(stacked, facts).at(-1)).toEqual({
      label: 'Dissolve pile',
      enabled: true,
      action: { type: 'dissolve', stackId: 's' },
    });
  });
});

describe('the connection toolbar and hints', () => {
  it('names the ends, untitled ones too', () => {
    expect(connectionEndNames('', 'Harbour map')).toEqual({
      start: { tooltip: 'Move start of connection', accessibleName: 'Reconnect start from Untitled' },
      end: { tooltip: 'Move end of connection', accessibleName: 'Reconnect end to Harbour map' },
    });
  });

  it('commits a changed label trimmed, and nothing for the same text', () => {
    expect(connectionLabelCommand('e', 'old', '  new  ')).toEqual({ type: 'editConnection', id: 'e', fields: { label: 'new' } });
    expect(connectionLabelCommand('e', 'same', ' same ')).toBeUndefined();
  });

  it('says what linking and stacking expect', () => {
    expect(linkingHint(false)).toBe('Click another block to connect. Click empty space for a linked note.');
    expect(linkingHint(true)).toBe('Choose a new block or connection point for this end.');
    expect(stackProposalText('Interview')).toBe('Stack with Interview?');
    expect(stackProposalText('')).toBe('Stack with this item?');
  });
});

describe('the tone picker of the selection', () => {
  const doc = buildActionBoard({
    cards: [
      buildCard('sage1', 'note', {}, { tone: 'sage' }),
      buildCard('sage2', 'document', {}, { tone: 'sage' }),
      buildCard('rose', 'note', {}, { tone: 'rose' }),
      buildCard('plain', 'checklist'),
      buildCard('photo', 'image', {}, { tone: 'sage' }),
      buildCard('title', 'note', {}, { presentation: 'title', tone: 'sage' }),
      buildCard('binned', 'note', {}, { tone: 'rose' }),
    ],
    trashed: ['binned'],
  });

  it.each<[string, string[], ReturnType<typeof toneSelection>]>([
    ['one shared tone', ['sage1', 'sage2'], { ids: ['sage1', 'sage2'], tone: 'sage', mixed: false }],
    ['different tones', ['sage1', 'rose'], { ids: ['sage1', 'rose'], tone: undefined, mixed: true }],
    ['a tone and none', ['sage1', 'plain'], { ids: ['sage1', 'plain'], tone: undefined, mixed: true }],
    ['only what takes a tone', ['photo', 'title', 'binned', 'rose'], { ids: ['rose'], tone: 'rose', mixed: false }],
    ['nothing that takes a tone', ['photo', 'title', 'gone'], undefined],
  ])('%s', (_case, selection, expected) => {
    expect(toneSelection(doc, selection)).toEqual(expected);
  });
});
