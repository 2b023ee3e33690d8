import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { BoardView, WorkspaceDocument } from '../model/document';
import { buildColumn, buildEdge, buildSection } from '../model/testing';
import type { EngineId } from './engineInput';
import { cardsDocument, nextFrame, renderCanvas } from './testing/canvasHarness';
import { installDialogSupport } from '../shell/controls/testSupport';
import { installCanvasStubs } from './testing/jsdomStubs';

beforeAll(() => {
  installCanvasStubs();
  installDialogSupport();
});
afterEach(cleanup);

const ENGINES: readonly EngineId[] = ['dom', 'flow'];
const NEAR: BoardView = { x: 0, y: 0, zoom: 1 };

function canvasElement(): HTMLElement {
  return document.querySelector<HTMLElement>('.board-canvas') as HTMLElement;
}

function surface(): HTMLElement | null {
  return document.querySelector<HTMLElement>('.board-surface-fill');
}

function withAppearance(appearance: unknown): WorkspaceDocument {
  return { ...cardsDocument([{ id: 'a', x: 10, y: 10 }]), appearance } as WorkspaceDocument;
}

describe.each(ENGINES)('the board surface in the %s engine', (engine) => {
  it('paints a valid appearance behind the cards and marks a dark surface', async () => {
    renderCanvas(engine, withAppearance({ version: 1, surface: 'graphite', texture: 'grid', intensity: 0.2 }));
    await nextFrame();
    const fill = surface();
    expect(fill?.dataset.texture).toBe('grid');
    expect(fill?.getAttribute('aria-hidden')).toBe('true');
    expect(fill?.style.backgroundColor).toBe('rgb(37, 38, 40)');
    expect(canvasElement().hasAttribute('data-dark-surface')).toBe(true);
    // Behind the engine, so the cards are drawn over it.
    expect(fill?.compareDocumentPosition(document.querySelector('[data-engine]') as Node)).toBe(
      Node.DOCUMENT_POSITION_FOLLOWING,
    );
  });

  it.each([
    { name: 'an intensity given as text', appearance: { version: 1, surface: 'paper', texture: 'dots', intensity: '0.2' } },
    { name: 'a later version', appearance: { version: 2, surface: 'paper', texture: 'dots', intensity: 0.2 } },
    { name: 'no appearance', appearance: undefined },
  ])('keeps the original surface for $name', async ({ appearance }) => {
    renderCanvas(engine, withAppearance(appearance));
    await nextFrame();
    expect(surface()).toBeNull();
    expect(canvasElement().hasAttribute('data-dark-surface')).toBe(false);
  });

  it('paints grain as solid outside the lab', async () => {
    renderCanvas(engine, withAppearance({ version: 1, surface: 'sand', texture: 'grain', intensity: 0.2 }));
    await nextFrame();
    expect(surface()?.dataset.texture).toBe('solid');
  });

  it('fixes the pattern to the board: a camera one period further on paints it in the same place', async () => {
    const period = 24;
    const dots = withAppearance({ version: 1, surface: 'paper', texture: 'dots', intensity: 0.2 });
    const originAt = async (x: number) => {
      renderCanvas(engine, dots, { x, y: 0, zoom: 1 });
      await nextFrame();
      const origin = surface()?.style.getPropertyValue('--board-pattern-origin');
      cleanup();
      return origin;
    };
    const atStart = await originAt(0);
    expect(await originAt(period)).toBe(atStart);
    expect(await originAt(10)).not.toBe(atStart);
  });
});

function labelledBoard(): WorkspaceDocument {
  return {
    ...cardsDocument([
      { id: 'a', x: 0, y: 0 },
      { id: 'b', x: 500, y: 0 },
      { id: 'c', x: 0, y: 400 },
    ]),
    edges: [buildEdge('e1', 'p-a', 'p-b', { label: '  supports ' }), buildEdge('e2', 'p-a', 'p-c')],
  };
}

function connection(id: string): SVGGElement {
  const group = document.querySelector<SVGGElement>(`g.board-connection[data-edge="${id}"]`);
  if (group === null) throw new Error(`connection ${id} is not drawn`);
  return group;
}

// In the overview band both engines draw every connection in their own layer;
// nearer in, React Flow draws plain ones itself, which needs a laid-out page.
const FAR: BoardView = { x: 0, y: 0, zoom: 0.2 };

function selectByKey(id: string, key: string) {
  act(() => connection(id).focus());
  fireEvent.keyDown(connection(id), { key });
}

describe.each(ENGINES)('connections in the %s engine', (engine) => {
  it('are buttons named after their label that Enter selects, marking both end cards', async () => {
    renderCanvas(engine, labelledBoard(), FAR);
    await nextFrame();
    expect(document.querySelector('.edge-layer.overview-lines')).not.toBeNull();
    expect(connection('e1').getAttribute('aria-label')).toBe('Select connection supports');
    expect(connection('e2').getAttribute('aria-label')).toBe('Select connection');
    expect(connection('e1').getAttribute('aria-pressed')).toBe('false');

    selectByKey('e1', 'Enter');
    await nextFrame();
    expect(connection('e1').getAttribute('aria-pressed')).toBe('true');
    const endpoints = [...document.querySelectorAll('.connection-endpoint [data-placement]')].map(
      (element) => (element as HTMLElement).dataset.placement,
    );
    expect(endpoints.sort()).toEqual(['p-a', 'p-b']);
  });

  it('shows a label far out only once its connection is selected, in a box sized for its text', async () => {
    renderCanvas(engine, labelledBoard(), FAR);
    await nextFrame();
    expect(connection('e1').querySelector('.connection-label')).toBeNull();

    // Space on a focused line selects it instead of starting a pan.
    selectByKey('e1', ' ');
    await nextFrame();
    const box = connection('e1').querySelector('.connection-label rect');
    // "  supports " has 11 characters: max(24, 10 × 11 + 10).
    expect(box?.getAttribute('width')).toBe('120');
    expect(box?.getAttribute('height')).toBe('20');
    expect(connection('e1').querySelector('.connection-label text')?.textContent).toBe('  supports ');
    expect(connection('e2').querySelector('.connection-label')).toBeNull();
  });
});

it('the DOM engine labels every connection that has a label when nearer in', async () => {
  renderCanvas('dom', labelledBoard(), NEAR);
  await nextFrame();
  expect(document.querySelector('.edge-layer.overview-lines')).toBeNull();
  expect(connection('e1').querySelector('.connection-label text')?.textContent).toBe('  supports ');
  expect(connection('e2').querySelector('.connection-label')).toBeNull();
});

function sectionBoard(): WorkspaceDocument {
  const cards = cardsDocument([
    { id: 'a', x: 0, y: 0 },
    { id: 'b', x: 600, y: 600 },
  ]);
  return {
    ...cards,
    sections: [
      buildColumn('claims', ['p-a'], { x: 0, y: 0, w: 280, h: 132, title: 'Claims' }),
      buildSection('frame', { x: 500, y: 500, w: 400, h: 300, title: 'Sources' }),
      buildColumn('empty', [], { x: 1000, y: 0, w: 280, h: 132, title: 'Later' }),
    ],
  };
}

function sectionElement(id: string): HTMLElement {
  const element = document.querySelector<HTMLElement>(`[data-section="${id}"]`);
  if (element === null) throw new Error(`section ${id} is not drawn`);
  return element;
}

function sectionOf(state: { document: WorkspaceDocument }, id: string) {
  return state.document.sections?.find((section) => section.id === id);
}

function inSection(id: string, label: string): HTMLElement {
  const element = sectionElement(id).querySelector<HTMLElement>(`[aria-label="${label}"]`);
  if (element === null) throw new Error(`no "${label}" in section ${id}`);
  return element;
}

describe.each(ENGINES)('sections and columns in the %s engine', (engine) => {
  it('draws frames below columns, with their parts named for their kind and title', async () => {
    renderCanvas(engine, sectionBoard(), NEAR);
    await nextFrame();
    const order = [...document.querySelectorAll<HTMLElement>('[data-section]')].map((each) => each.dataset.section);
    expect(order).toEqual(['frame', 'claims', 'empty']);
    expect(sectionElement('claims').dataset.managed).toBe('true');
    expect(sectionElement('frame').dataset.managed).toBe('false');
    expect(inSection('claims', 'Move column Claims').title).toBe('Drag to move column and contents');
    expect(inSection('frame', 'Remove section Sources').title).toBe('Remove section frame');
    expect(inSection('claims', 'Remove column Claims').title).toBe('Release cards and remove column');
    expect(inSection('claims', 'Column title')).toBeInstanceOf(HTMLInputElement);
    expect(sectionElement('frame').querySelector('[aria-label="Collapse column"]')).toBeNull();
    expect(sectionElement('empty').textContent).toContain('Drop a card here');
    expect(sectionElement('claims').textContent).not.toContain('Drop a card here');
  });

  it('collapses and expands a column, and releases its cards when the column is removed', async () => {
    const { state } = renderCanvas(engine, sectionBoard(), NEAR);
    await nextFrame();
    fireEvent.click(inSection('claims', 'Collapse column'));
    expect(sectionOf(state, 'claims')?.collapsed).toBe(true);
    expect(inSection('claims', 'Expand column').getAttribute('aria-expanded')).toBe('false');
    expect(sectionElement('claims').querySelector('[aria-label="Resize column Claims"]')).toBeNull();
    fireEvent.click(inSection('claims', 'Expand column'));
    expect(sectionOf(state, 'claims')?.collapsed).toBe(false);

    fireEvent.click(inSection('claims', 'Remove column Claims'));
    expect(sectionOf(state, 'claims')).toBeUndefined();
    expect(state.document.placements.map((placement) => placement.id)).toEqual(['p-a', 'p-b']);
  });

  it('adds a note to an empty column from its placeholder', async () => {
    const { state } = renderCanvas(engine, sectionBoard(), NEAR);
    await nextFrame();
    fireEvent.click(sectionElement('empty').querySelector('.section-empty button') as HTMLElement);
    expect(sectionOf(state, 'empty')?.children).toHaveLength(1);
  });

  it.each([
    { name: 'stores the trimmed title', typed: '  Evidence ', key: 'Enter', expected: 'Evidence' },
    { name: 'stores the kind for an empty title', typed: '   ', key: 'Enter', expected: 'Column' },
    { name: 'restores the stored title on Escape', typed: 'Draft', key: 'Escape', expected: 'Claims' },
  ])('the title field $name', async ({ typed, key, expected }) => {
    const { state } = renderCanvas(engine, sectionBoard(), NEAR);
    await nextFrame();
    const field = inSection('claims', 'Column title') as HTMLInputElement;
    act(() => field.focus());
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key });
    expect(document.activeElement).not.toBe(field);
    expect(sectionOf(state, 'claims')?.title).toBe(expected);
  });

  it('moves a section dragged by its header past the threshold as one undo step, and ignores a smaller move', async () => {
    const { state } = renderCanvas(engine, sectionBoard(), { x: 0, y: 0, zoom: 0.5 });
    await nextFrame();
    const header = sectionElement('frame').querySelector('.board-section-heading') as HTMLElement;
    const drag = (dx: number, dy: number) => {
      fireEvent.pointerDown(header, { pointerId: 1, button: 0, isPrimary: true, clientX: 100, clientY: 100 });
      fireEvent.pointerMove(header, { pointerId: 1, clientX: 100 + dx, clientY: 100 + dy });
      fireEvent.pointerUp(header, { pointerId: 1, clientX: 100 + dx, clientY: 100 + dy });
    };
    drag(3, 0);
    expect(state.undoSteps).toHaveLength(0);
    drag(40, 30);
    expect(sectionOf(state, 'frame')).toMatchObject({ x: 580, y: 560, w: 400, h: 300 });
    expect(sectionElement('frame').dataset.selected).toBe('true');
    expect(state.undoSteps).toHaveLength(1);
  });

  it('resizes a column by its handle, never below 240 wide, and by the arrow keys', async () => {
    const { state } = renderCanvas(engine, sectionBoard(), NEAR);
    await nextFrame();
    const handle = inSection('claims', 'Resize column Claims');
    fireEvent.pointerDown(handle, { pointerId: 2, button: 0, isPrimary: true, clientX: 0, clientY: 0 });
    fireEvent.pointerMove(handle, { pointerId: 2, clientX: -200, clientY: 80 });
    fireEvent.pointerUp(handle, { pointerId: 2, clientX: -200, clientY: 80 });
    expect(sectionOf(state, 'claims')).toMatchObject({ w: 240, h: 132 });
    fireEvent.keyDown(handle, { key: 'ArrowRight', shiftKey: true });
    expect(sectionOf(state, 'claims')?.w).toBe(264);
    fireEvent.keyDown(inSection('claims', 'Move column Claims'), { key: 'ArrowDown' });
    expect(sectionOf(state, 'claims')?.y).toBe(1);
  });

  it.each([
    { name: 'keeps them there as one undo step on release', cancel: false, x: 660, steps: 1 },
    { name: 'puts them back without an undo step on Escape', cancel: true, x: 600, steps: 0 },
  ])('carries the cards inside a frame while it is dragged, and $name', async ({ cancel, x, steps }) => {
    const { state } = renderCanvas(engine, sectionBoard(), NEAR);
    await nextFrame();
    const header = sectionElement('frame').querySelector('.board-section-heading') as HTMLElement;
    fireEvent.pointerDown(header, { pointerId: 1, button: 0, isPrimary: true, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(header, { pointerId: 1, clientX: 130, clientY: 100 });
    fireEvent.pointerMove(header, { pointerId: 1, clientX: 160, clientY: 100 });
    // The card follows the frame before anything is committed, and by the frame's whole displacement.
    expect(state.document.placements.find((placement) => placement.id === 'p-b')?.x).toBe(660);
    expect(state.undoSteps).toHaveLength(0);
    if (cancel) fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.pointerUp(header, { pointerId: 1, clientX: 160, clientY: 100 });
    expect(state.document.placements.find((placement) => placement.id === 'p-b')?.x).toBe(x);
    expect(sectionOf(state, 'frame')?.x).toBe(cancel ? 500 : 560);
    expect(state.document.placements.find((placement) => placement.id === 'p-a')?.x).toBe(0);
    expect(state.undoSteps).toHaveLength(steps);
  });

  it('drops a drag on Escape without a change', async () => {
    const initial = sectionBoard();
    const { state } = renderCanvas(engine, initial, NEAR);
    await nextFrame();
    const header = sectionElement('frame').querySelector('.board-section-heading') as HTMLElement;
    fireEvent.pointerDown(header, { pointerId: 1, button: 0, isPrimary: true, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(header, { pointerId: 1, clientX: 160, clientY: 100 });
    expect(sectionElement('frame').style.left).toBe('560px');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.pointerUp(header, { pointerId: 1, clientX: 160, clientY: 100 });
    expect(state.document.sections).toEqual(initial.sections);
    expect(sectionElement('frame').style.left).toBe('500px');
  });
});

describe.each(ENGINES)('the column options in the %s engine', (engine) => {
  async function openOptions(extra: Parameters<typeof renderCanvas>[4] = {}, board = sectionBoard()) {
    const rendered = renderCanvas(engine, board, NEAR, undefined, extra);
    await nextFrame();
    expect(sectionElement('claims').querySelector('[aria-label="Column options"]')).toBeNull();
    fireEvent.click(inSection('claims', 'Move column Claims'));
    fireEvent.click(sectionElement('claims').querySelector('button[aria-label="Column options"]') as HTMLElement);
    return rendered;
  }

  function menuItem(name: string): HTMLElement {
    const item = [...sectionElement('claims').querySelectorAll<HTMLElement>('[role="menuitem"]')].find(
      (each) => each.textContent === name,
    );
    if (item === undefined) throw new Error(`no menu item ${name}`);
    return item;
  }

  it('colours a selected column and takes the colour away again', async () => {
    const { state } = await openOptions();
    fireEvent.click(inSection('claims', 'Moss'));
    expect(sectionOf(state, 'claims')?.tone).toBe('sage');
    fireEvent.click(inSection('claims', 'Default color'));
    expect(sectionOf(state, 'claims')).not.toHaveProperty('tone');
  });

  it('duplicates the column beside it and selects the copy', async () => {
    const { state } = await openOptions();
    fireEvent.click(menuItem('Duplicate column'));
    expect(state.document.sections).toHaveLength(4);
    const copy = state.document.sections?.[3];
    expect(copy?.x).toBeGreaterThan(280);
    expect(sectionElement(copy?.id as string).dataset.selected).toBe('true');
    expect(sectionElement('claims').querySelector('[role="menu"]')).toBeNull();
  });

  it('adds a checklist to the column', async () => {
    const { state } = await openOptions();
    fireEvent.click(menuItem('Add checklist'));
    expect(sectionOf(state, 'claims')?.children).toHaveLength(2);
  });

  it('connects the column to the card pressed next, at the side nearest the press', async () => {
    const { state } = await openOptions();
    fireEvent.click(menuItem('Connect column'));
    const target = document.querySelector('[data-placement="p-b"]') as HTMLElement;
    fireEvent.pointerDown(target, { pointerId: 1, button: 0, clientX: 605, clientY: 670 });
    expect(state.document.edges).toEqual([
      expect.objectContaining({ from: 'claims', to: 'p-b', fromSide: 'right', toSide: 'left' }),
    ]);
  });

  it('connects to a note pressed on its text, which a pending connection takes like the rest of the card', async () => {
    const board = sectionBoard();
    const note = { ...board, objects: { ...board.objects, b: { ...board.objects.b, kind: 'note' } } } as WorkspaceDocument;
    const { state } = renderCanvas(engine, note, NEAR);
    await nextFrame();
    fireEvent.click(inSection('claims', 'Move column Claims'));
    fireEvent.click(sectionElement('claims').querySelector('button[aria-label="Column options"]') as HTMLElement);
    fireEvent.click(menuItem('Connect column'));
    const text = document.querySelector('[data-placement="p-b"] [aria-label="Note text"]') as HTMLElement;
    fireEvent.pointerDown(text, { pointerId: 1, button: 0, clientX: 605, clientY: 670 });
    expect(state.document.edges).toEqual([expect.objectContaining({ from: 'claims', to: 'p-b' })]);
  });

  it('deletes the column with its cards only once the modal confirmation is accepted', async () => {
    const { state } = await openOptions();
    fireEvent.click(menuItem('Delete column and cards…'));
    const dialog = screen.getByRole('dialog', { name: 'Delete column and cards?' });
    expect(dialog.textContent).toContain('The materials remain in your library.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(sectionOf(state, 'claims')).toBeDefined();

    fireEvent.click(inSection('claims', 'Move column Claims'));
    fireEvent.click(sectionElement('claims').querySelector('button[aria-label="Column options"]') as HTMLElement);
    fireEvent.click(menuItem('Delete column and cards…'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete column and cards' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(sectionOf(state, 'claims')).toBeUndefined();
    expect(state.document.placements.map((placement) => placement.id)).toEqual(['p-b']);
    expect(state.document.objects.a).toBeDefined();
    expect(state.undoSteps).toHaveLength(1);
  });

  it('offers a voice note only where one can be recorded, starting it at the top of the column', async () => {
    await openOptions();
    expect(() => menuItem('Add voice note')).toThrow();
    cleanup();
    const startVoiceNote = vi.fn();
    await openOptions({ startVoiceNote });
    fireEvent.click(menuItem('Add voice note'));
    expect(startVoiceNote).toHaveBeenCalledWith({ x: 14, y: 56 }, 'claims');
    cleanup();
    const board = sectionBoard();
    const collapsed = { ...board, sections: board.sections?.map((each) => (each.id === 'claims' ? { ...each, collapsed: true } : each)) };
    await openOptions({ startVoiceNote }, collapsed);
    expect((menuItem('Add voice note') as HTMLButtonElement).disabled).toBe(true);
  });

  it('closes on Escape with the focus back on its button', async () => {
    await openOptions();
    fireEvent.keyDown(menuItem('Add note'), { key: 'Escape' });
    expect(sectionElement('claims').querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(sectionElement('claims').querySelector('button[aria-label="Column options"]'));
  });
});

describe('ports of the React Flow engine far out', () => {
  function portsOf(id: string): number {
    return document.querySelectorAll(`.react-flow__node[data-id="${id}"] .react-flow__handle`).length;
  }

  it('show only while connecting, on the card under the pointer', async () => {
    renderCanvas('flow', sectionBoard(), FAR);
    await nextFrame();
    const node = document.querySelector('.react-flow__node[data-id="p-b"]') as HTMLElement;
    fireEvent.mouseEnter(node);
    expect(portsOf('p-b')).toBe(0);

    fireEvent.click(inSection('claims', 'Move column Claims'));
    fireEvent.click(sectionElement('claims').querySelector('button[aria-label="Column options"]') as HTMLElement);
    const connect = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find(
      (each) => each.textContent === 'Connect column',
    ) as HTMLElement;
    fireEvent.click(connect);
    fireEvent.mouseEnter(node);
    expect(portsOf('p-b')).toBe(4);
    expect(portsOf('p-a')).toBe(0);
    fireEvent.mouseLeave(node);
    expect(portsOf('p-b')).toBe(0);
  });

  it('are on every card nearer in', async () => {
    renderCanvas('flow', sectionBoard(), NEAR);
    await nextFrame();
    expect(portsOf('p-b')).toBe(4);
  });
});
