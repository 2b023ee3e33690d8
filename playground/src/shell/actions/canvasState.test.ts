// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildCard } from '../../board/testing';
import { ESCAPE_RESULT, newNote, pickPlacement } from './boardActions';
import { applyActionResult, type CanvasUiState, INITIAL_CANVAS_STATE } from './canvasState';
import { buildActionBoard, buildActionContext } from './testing';

const BUSY: CanvasUiState = {
  selection: ['a'],
  selectedConnection: 'e',
  selectedSection: 's',
  singledOutGroup: 'g',
  linking: { source: 'a', side: 'right' },
  armed: 'note',
  handTool: true,
  stackTray: 'stack',
  editing: 'a',
  propertiesOpen: true,
};

describe('applyActionResult', () => {
  it('clears everything under way on Escape', () => {
    expect(applyActionResult(BUSY, ESCAPE_RESULT)).toStrictEqual({
      selection: [],
      handTool: true,
      editing: 'a',
      propertiesOpen: true,
    });
  });

  it('selects a new note, ends linking and the tools, and writes on it', () => {
    const context = buildActionContext(buildActionBoard());
    const after = applyActionResult(BUSY, newNote(context, { kind: 'note', point: { x: 0, y: 0 } }));
    expect(after).toStrictEqual({ selection: ['p-id-1'], handTool: false, stackTray: 'stack', editing: 'p-id-1', propertiesOpen: true });
  });

  it('keeps a singled-out group the pick set, and the unchanged state itself when nothing applies', () => {
    const doc = buildActionBoard({ cards: [buildCard('a', 'note', { groupId: 'g' }), buildCard('b', 'note', { groupId: 'g' })] });
    const picked = pickPlacement(buildActionContext(doc, { selection: ['a', 'b'] }), 'b', false);
    expect(applyActionResult({ ...INITIAL_CANVAS_STATE, selection: ['a', 'b'] }, picked)).toEqual({
      ...INITIAL_CANVAS_STATE,
      selection: ['b'],
      singledOutGroup: 'g',
    });
    expect(applyActionResult(BUSY, {})).toBe(BUSY);
  });
});
