// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildEdge, buildMaterial, buildPlacement, buildSection, byId } from '../../model/testing';
import {
  boardOptions,
  changedGeometry,
  geometryBounds,
  inboxPlacement,
  initialInboxBoard,
  moveTargets,
  sectionOptions,
  selectionActions,
  selectionRelationshipTarget,
} from './boardDialogs';

// Root "Harbour" holds the card of "Piers", which holds the card of "Cranes";
// "Estuary" is a project of its own. The nested-board card "c-piers" sits on
// the root board.
const workspace: WorkspaceDocument = buildDocument({
  boardTitle: 'Harbour',
  objects: byId(
    buildMaterial('note', 'n1'),
    buildMaterial('note', 'n2'),
    buildMaterial('image', 'img'),
    buildBoardCard('c-piers', 'piers'),
    buildBoardCard('c-cranes', 'cranes'),
  ),
  placements: [
    buildPlacement('p-n1', 'n1'),
    buildPlacement('p-n2', 'n2', { x: 300 }),
    buildPlacement('p-n1b', 'n1', { x: 600 }),
    buildPlacement('p-piers', 'c-piers'),
    buildPlacement('p-shared', 'n2'),
  ],
  edges: [buildEdge('e1', 'p-n1', 'p-n2')],
  boards: {
    piers: buildBoard({ boardTitle: 'Piers', placements: [buildPlacement('p-cranes', 'c-cranes'), buildPlacement('p-shared', 'n2')] }),
    cranes: buildBoard({ boardTitle: '', sections: [buildSection('s1', { title: 'Jibs' }), buildSection('s2', { title: '' })] }),
    estuary: buildBoard({ boardTitle: 'Estuary' }),
  },
  projects: { pe: { id: 'pe', title: 'Estuary', rootBoardId: 'estuary' } },
});

describe('the boards a dialog offers', () => {
  it('names each board by its trail, an untitled one included', () => {
    expect(boardOptions(workspace)).toEqual([
      { value: 'root', label: 'Harbour' },
      { value: 'piers', label: 'Harbour / Piers' },
      { value: 'cranes', label: 'Harbour / Piers / Untitled board' },
      { value: 'estuary', label: 'Estuary' },
    ]);
  });

  it('leaves out the untouched empty root board, and starts on the shown board only when it can be chosen', () => {
    const fresh = buildDocument({ boardTitle: '', boards: { estuary: buildBoard({ boardTitle: 'Estuary' }) } });
    expect(boardOptions(fresh).map((option) => option.value)).toEqual(['estuary']);
    expect(initialInboxBoard(fresh, 'root')).toBe('estuary');
    expect(initialInboxBoard(workspace, 'piers')).toBe('piers');
  });

  it.each([
    ['a note goes to every other board', 'p-n1', ['piers', 'cranes', 'estuary']],
    ['a board already holding the placement is left out', 'p-shared', ['cranes', 'estuary']],
    ['a nested board never goes inside itself or below it', 'p-piers', ['estuary']],
    ['an unknown placement goes nowhere', 'p-gone', []],
  ])('%s', (_case, placementId, expected) => {
    expect(moveTargets(workspace, placementId).map((option) => option.value)).toEqual(expected);
  });

  it('offers "Canvas" first, then the sections of the chosen board by title', () => {
    expect(sectionOptions(workspace, 'cranes')).toEqual([
      { value: '', label: 'Canvas' },
      { value: 's1', label: 'Jibs' },
      { value: 's2', label: 'Untitled section' },
    ]);
  });
});

describe('arranging a placement', () => {
  const placement = buildPlacement('p', 'n1', { x: 10, y: 20, w: 100, h: 2000, rotation: 0 });

  it('applies only the fields that changed, and nothing when a changed field holds no number', () => {
    const same = { x: 10, y: 20, w: 100, h: 2000, rotation: 0 };
    expect(changedGeometry(placement, same)).toEqual({});
    expect(changedGeometry(placement, { ...same, x: 40, rotation: 15 })).toEqual({ x: 40, rotation: 15 });
    expect(changedGeometry(placement, { ...same, x: 40, w: Number.NaN })).toBeUndefined();
  });

  it('widens the size bounds to take in a value already beyond them', () => {
    expect(geometryBounds('w', 100)).toEqual({ min: 100, max: 1600 });
    expect(geometryBounds('h', 2000)).toEqual({ min: 120, max: 2000 });
    expect(geometryBounds('x', 5)).toEqual({});
  });
});

describe('placing an Inbox material', () => {
  const windowSize = { width: 1000, height: 800 };

  it.each([
    ['the board’s saved camera', { piers: { x: 0, y: 0, zoom: 2 } }, { x: 100, y: 90 }],
    ['the default camera when none is saved', {}, { x: (500 - 35) / 0.78 - 150, y: (400 - 55) / 0.78 - 110 }],
    ['the default camera when the saved one is zoomed out too far', { piers: { x: 0, y: 0, zoom: 0.03 } }, { x: (500 - 35) / 0.78 - 150, y: (400 - 55) / 0.78 - 110 }],
  ])('centres the card in the window as seen through %s', (_case, cameras, corner) => {
    const placement = inboxPlacement(buildMaterial('note', 'n1'), 'piers', cameras, windowSize, 'new');
    expect(placement.x).toBeCloseTo(corner.x);
    expect(placement.y).toBeCloseTo(corner.y);
    expect(placement).toMatchObject({ id: 'new', objectId: 'n1', w: 315, h: 180, rotation: 0 });
  });

  it('gives images and videos their own sizes', () => {
    expect(inboxPlacement(buildMaterial('image', 'i'), 'root', {}, windowSize, 'a')).toMatchObject({ w: 460, h: 350 });
    expect(inboxPlacement(buildMaterial('video', 'v'), 'root', {}, windowSize, 'b')).toMatchObject({ w: 360, h: 272 });
  });
});

describe('bulk actions on the selection', () => {
  const grouped = buildDocument({
    objects: byId(buildMaterial('note', 'a'), buildMaterial('note', 'b'), buildMaterial('note', 'c')),
    placements: [
      buildPlacement('pa', 'a', { groupId: 'g' }),
      buildPlacement('pb', 'b', { groupId: 'g' }),
      buildPlacement('pc', 'c', { stackId: 'st' }),
      buildPlacement('pc2', 'c', { stackId: 'st' }),
      buildPlacement('pa2', 'a'),
    ],
    edges: [],
  });

  it.each([
    ['nothing selected', [], []],
    ['one loose card', ['pa2'], ['relationship', 'filmOutline']],
    ['a loose card and a grouped one', ['pa2', 'pb'], ['group', 'relationship', 'filmOutline']],
    ['a whole group', ['pa', 'pb'], ['ungroup', 'relationship', 'filmOutline']],
    ['one stacked card', ['pc'], ['dissolve', 'relationship', 'filmOutline']],
    ['two placements of one material', ['pa', 'pa2'], ['group', 'filmOutline']],
    ['a stacked card and a loose one', ['pc', 'pa2'], ['stack', 'relationship', 'filmOutline']],
  ])('%s', (_case, selection, expected) => {
    expect(selectionActions(grouped, selection)).toEqual(expected);
  });

  it('ties a relationship to the two placements only when they can still be connected', () => {
    expect(selectionRelationshipTarget(workspace, ['p-n2', 'p-piers'])).toEqual({
      kind: 'add',
      from: 'n2',
      to: 'c-piers',
      placements: { from: 'p-n2', to: 'p-piers' },
    });
    expect(selectionRelationshipTarget(workspace, ['p-n1', 'p-n2'])).toEqual({ kind: 'add', from: 'n1', to: 'n2' });
  });
});
