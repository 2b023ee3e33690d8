import { describe, expect, it } from 'vitest';
import { newDocument, type Section, type WorkspaceDocument } from '../model/document';
import { canvasCentre, captureTargetForView, type CaptureView } from './captureTarget';

const card = (id: string) => ({ id, objectId: `m-${id}`, x: 0, y: 0, w: 10, h: 10, rotation: 0 });
const column = (id: string, title: string, children: string[]): Section => ({ id, title, x: 0, y: 0, w: 300, h: 0, layout: 'vertical', children });
const freeform: Section = { id: 'free', title: 'Loose', x: 0, y: 0, w: 300, h: 300 };

function board(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return {
    ...newDocument(),
    version: 2,
    boardTitle: 'Research',
    placements: [card('a'), card('b'), card('c')],
    sections: [freeform, column('left', 'Leads', ['b']), column('right', '', ['a'])],
    ...overrides,
  };
}

function view(overrides: Partial<CaptureView> = {}): CaptureView {
  return { screen: 'board', document: board(), centre: { x: 500, y: 300 }, selection: [], ...overrides };
}

describe('the capture destination of the view', () => {
  it.each([
    ['the Inbox screen', view({ screen: 'inbox' })],
    ['the boards overview', view({ screen: 'boards' })],
    ['an empty untitled workspace', view({ document: newDocument() })],
  ])('is none on %s', (_case, shown) => {
    expect(captureTargetForView(shown)).toBeUndefined();
  });

  it('is the board near the middle of the view', () => {
    expect(captureTargetForView(view())).toEqual({ boardId: 'root', name: 'Research', point: { x: 350, y: 190 } });
  });

  it.each([
    ['the selected section', { selectedSection: 'free' }, 'free', 'Research / Loose'],
    ['the column of the first selected card in drawing order', { selection: ['c', 'b', 'a'] }, 'right', 'Research'],
    ['the column of a selected card', { selection: ['b'] }, 'left', 'Research / Leads'],
    ['no section for a loose card', { selection: ['c'] }, undefined, 'Research'],
    ['no section for a section that is gone', { selectedSection: 'gone' }, undefined, 'Research'],
  ] as const)('names %s', (_case, selection, sectionId, name) => {
    const target = captureTargetForView(view(selection));
    expect(target?.sectionId).toBe(sectionId);
    expect(target?.name).toBe(name);
    expect(target).not.toHaveProperty('sectionIndex');
  });

  it('calls an untitled board "Board" and cuts a long name', () => {
    expect(captureTargetForView(view({ document: board({ boardTitle: '' }) }))?.name).toBe('Board');
    const long = captureTargetForView(view({ document: board({ boardTitle: 'x'.repeat(470) }), selection: ['b'] }));
    expect(long?.name).toBe(`${'x'.repeat(470)} / Leads`.slice(0, 480));
  });

  it('finds the middle of the canvas under the camera', () => {
    const root = document.createElement('div');
    const canvas = document.createElement('div');
    canvas.className = 'board-canvas';
    canvas.getBoundingClientRect = () => ({ width: 800, height: 600 }) as DOMRect;
    root.append(canvas);
    expect(canvasCentre(root, { x: 100, y: 50, zoom: 2 })).toEqual({ x: 150, y: 125 });
    expect(canvasCentre(null, { x: 100, y: 50, zoom: 2 })).toEqual({ x: 600, y: 400 });
  });
});
