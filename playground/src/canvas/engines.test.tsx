import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { assignMivoraLab, removeMivoraLab } from '../shell/mivoraLab';
import { readPageOptions } from '../shell/runMode';
import { layoutColumns } from '../board/layout';
import { buildColumn, buildEdge } from '../model/testing';
import type { WorkspaceDocument } from '../model/document';
import { OVERVIEW_BELOW_ZOOM } from '../board/cards';
import { CULL_MARGIN_UNITS } from './canvasCore';
import { cardsDocument, nextFrame, renderCanvas } from './testing/canvasHarness';
import { installDialogSupport } from '../shell/controls/testSupport';
import { STUB_CANVAS_SIZE, installCanvasStubs } from './testing/jsdomStubs';
import type { EngineId } from './engineInput';

// Every card decides its look once per drawing; counting those calls counts
// card redraws without reaching into React.
const cardDraws = vi.hoisted(() => ({ count: 0 }));
vi.mock('../board/cards', async (importOriginal) => {
  const original = await importOriginal<typeof import('../board/cards')>();
  return {
    ...original,
    cardBand: (...args: Parameters<typeof original.cardBand>) => {
      cardDraws.count += 1;
      return original.cardBand(...args);
    },
    cardBandIn: (...args: Parameters<typeof original.cardBandIn>) => {
      cardDraws.count += 1;
      return original.cardBandIn(...args);
    },
  };
});

// The React Flow engine draws a card's ports with its node; counting the
// titles they ask for counts node redraws.
const portDraws = vi.hoisted(() => ({ count: 0 }));
vi.mock('../board/connections', async (importOriginal) => {
  const original = await importOriginal<typeof import('../board/connections')>();
  return {
    ...original,
    portTitle: (...args: Parameters<typeof original.portTitle>) => {
      portDraws.count += 1;
      return original.portTitle(...args);
    },
  };
});

beforeAll(() => {
  installCanvasStubs();
  installDialogSupport();
});
afterEach(cleanup);

const ENGINES: readonly EngineId[] = ['dom', 'flow'];
// Enough frames for any eased zoom to settle; the loops end at the frame it does.
const MOST_FRAMES = 240;

function card(id: string): HTMLElement {
  const element = document.querySelector<HTMLElement>(`[data-placement="p-${id}"]`);
  if (element === null) throw new Error(`card ${id} is not drawn`);
  return element;
}

function engineElement(): HTMLElement {
  return document.querySelector<HTMLElement>('[data-engine]') as HTMLElement;
}

function positionOf(state: { document: { placements: readonly { id: string; x: number; y: number }[] } }, id: string) {
  const placement = state.document.placements.find((each) => each.id === `p-${id}`);
  return { x: placement?.x, y: placement?.y };
}

// The DOM engine follows pointer events on the canvas; React Flow's drag
// follows the mouse on the window once a card is pressed. Both are sent.
/** A mouse event whose `view` is the window, which React Flow's drag listens on; jsdom refuses it as an init member. */
function mouse(target: EventTarget, type: string, init: MouseEventInit) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
  Object.defineProperty(event, 'view', { value: window });
  act(() => {
    target.dispatchEvent(event);
  });
}

function pressAt(target: HTMLElement, x: number, y: number, shiftKey = false) {
  const init = { pointerId: 1, button: 0, clientX: x, clientY: y, shiftKey };
  fireEvent.pointerDown(target, init);
  mouse(target, 'mousedown', init);
}

function moveTo(target: HTMLElement, x: number, y: number) {
  const init = { pointerId: 1, button: 0, buttons: 1, clientX: x, clientY: y };
  fireEvent.pointerMove(target, init);
  mouse(window, 'mousemove', init);
}

/** Presses a card and moves the pointer by (dx, dy) in steps, without releasing it. */
function pressAndMove(target: HTMLElement, dx: number, dy: number, shiftKey = false) {
  pressAt(target, 100, 100, shiftKey);
  moveTo(target, 100 + dx / 2, 100 + dy / 2);
  moveTo(target, 100 + dx, 100 + dy);
}

function release(target: HTMLElement, dx: number, dy: number) {
  const init = { pointerId: 1, button: 0, clientX: 100 + dx, clientY: 100 + dy };
  fireEvent.pointerUp(target, init);
  mouse(window, 'mouseup', init);
  fireEvent.click(target, init);
}

describe('engine choice', () => {
  it.each([
    ['?engine=dom', 'dom'],
    ['?engine=flow', 'flow'],
    ['?engine=DOM', 'flow'],
    ['', 'flow'],
  ])('the query %j draws the board with the %s engine', async (query, expected) => {
    renderCanvas(readPageOptions(query).engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]));
    await nextFrame();
    expect(engineElement().dataset.engine).toBe(expected);
    expect(card('a')).toBeTruthy();
  });
});

describe.each(ENGINES)('card drags in the %s engine', (engine) => {
  it('moves a card dragged past the threshold as one undo step', async () => {
    const { state } = renderCanvas(
      engine,
      cardsDocument([
        { id: 'a', x: 10, y: 10 },
        { id: 'b', x: 600, y: 400 },
      ]),
    );
    await nextFrame();
    pressAndMove(card('a'), 40, 30);
    release(card('a'), 40, 30);
    expect(positionOf(state, 'a')).toEqual({ x: 50, y: 40 });
    expect(positionOf(state, 'b')).toEqual({ x: 600, y: 400 });
    expect(state.undoSteps).toHaveLength(1);
  });

  it.each([
    [3, 0],
    [2, 2],
    [0, -3.9],
  ])('leaves a card moved by (%d, %d) screen pixels where it was, without an undo step', async (dx, dy) => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]));
    await nextFrame();
    pressAndMove(card('a'), dx, dy);
    release(card('a'), dx, dy);
    expect(positionOf(state, 'a')).toEqual({ x: 10, y: 10 });
    expect(state.undoSteps).toHaveLength(0);
  });

  it('puts every dragged card back on Escape, without an undo step', async () => {
    const initial = cardsDocument([
      { id: 'a', x: 10, y: 10 },
      { id: 'b', x: 300, y: 10 },
    ]);
    const { state } = renderCanvas(engine, initial, { x: 0, y: 0, zoom: 0.5 });
    await nextFrame();
    fireEvent.keyDown(document, { key: 'Shift' });
    pressAt(card('a'), 100, 100, true);
    release(card('a'), 0, 0);
    pressAndMove(card('b'), 60, 60, true);
    fireEvent.keyUp(document, { key: 'Shift' });
    expect(positionOf(state, 'a')).toEqual({ x: 130, y: 130 });
    fireEvent.keyDown(window, { key: 'Escape' });
    release(card('b'), 60, 60);
    expect(state.document.placements).toEqual(initial.placements);
    expect(state.undoSteps).toHaveLength(0);
  });
});

function blankCanvas(): HTMLElement {
  return document.querySelector<HTMLElement>('.react-flow__pane') ?? engineElement();
}

function columnBoard(): WorkspaceDocument {
  const cards = cardsDocument([
    { id: 'a', x: 0, y: 0 },
    { id: 'b', x: 0, y: 0 },
    { id: 'c', x: 600, y: 400 },
  ]);
  return { ...cards, version: 2, sections: [buildColumn('col', ['p-a', 'p-b'], { x: 40, y: 40 })] };
}

/** Where a card is drawn, as a point inside it: its centre. */
function drawnCentre(document: WorkspaceDocument, id: string) {
  const placement = layoutColumns(document).placements.find((each) => each.id === `p-${id}`);
  return { x: (placement?.x ?? 0) + (placement?.w ?? 0) / 2, y: (placement?.y ?? 0) + (placement?.h ?? 0) / 2 };
}

function dragFromTo(target: HTMLElement, from: { x: number; y: number }, to: { x: number; y: number }) {
  pressAt(target, from.x, from.y);
  moveTo(target, (from.x + to.x) / 2, (from.y + to.y) / 2);
  moveTo(target, to.x, to.y);
  const init = { pointerId: 1, button: 0, clientX: to.x, clientY: to.y };
  fireEvent.pointerUp(target, init);
  mouse(window, 'mouseup', init);
}

describe.each(ENGINES)('column drags in the %s engine', (engine) => {
  it('leaves the board exactly as it was when a member is dropped back at its own place', async () => {
    const initial = columnBoard();
    const { state } = renderCanvas(engine, initial);
    await nextFrame();
    // Without the dragged card the column ends below the first one; its own
    // place is then the lower half of the first card.
    const first = drawnCentre(initial, 'a');
    dragFromTo(card('b'), drawnCentre(initial, 'b'), { x: first.x + 30, y: first.y + 40 });
    expect(state.document.placements).toEqual(initial.placements);
    expect(state.document.sections).toEqual(initial.sections);
    expect(state.undoSteps).toHaveLength(0);
  });

  it('files a loose card dropped over the top of a column as its first member, in one undo step', async () => {
    const initial = columnBoard();
    const { state } = renderCanvas(engine, initial);
    await nextFrame();
    const top = drawnCentre(initial, 'a');
    dragFromTo(card('c'), drawnCentre(initial, 'c'), { x: top.x, y: top.y - 40 });
    expect(state.document.sections?.[0]?.children).toEqual(['p-c', 'p-a', 'p-b']);
    expect(state.undoSteps).toHaveLength(1);
  });
});

describe('double click on blank canvas', () => {
  it.each([
    ['dom', false, true],
    ['dom', true, true],
    ['flow', false, true],
    ['flow', true, false],
  ] as const)('in the %s engine with hand mode %s creates a note: %s', async (engine, hand, creates) => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]), { x: 100, y: 50, zoom: 0.5 });
    await nextFrame();
    if (hand) {
      fireEvent.keyDown(window, { key: ' ', code: 'Space' });
      await act(async () => undefined);
      expect(engineElement().matches('.hand, .is-navigating')).toBe(true);
    }
    fireEvent.pointerDown(blankCanvas(), { pointerId: 1, button: 0, clientX: 300, clientY: 250 });
    fireEvent.pointerUp(blankCanvas(), { pointerId: 1, button: 0, clientX: 300, clientY: 250 });
    fireEvent.doubleClick(blankCanvas(), { clientX: 300, clientY: 250 });
    if (!creates) {
      expect(state.document.placements).toHaveLength(1);
      return;
    }
    const added = state.document.placements.at(-1);
    expect(state.document.placements).toHaveLength(2);
    expect(added).toMatchObject({ x: 400, y: 400, w: 300, h: 240 });
    expect(state.document.objects[added?.objectId ?? '']).toMatchObject({
      kind: 'note',
      title: '',
      role: 'Personal note',
      tone: 'cream',
    });
    expect(state.undoSteps).toHaveLength(1);
  });
});

describe('the DOM engine', () => {
  it('draws the cards within the visible area grown by the margin and none far beyond, and renews them only when the view nears their edge', async () => {
    // The test page's canvas is 1000 by 800: the cards drawn reach a quarter of that beyond each side, and at least the margin.
    const { width, height } = STUB_CANVAS_SIZE;
    const reach = { x: Math.max(CULL_MARGIN_UNITS, width / 4), y: Math.max(CULL_MARGIN_UNITS, height / 4) };
    const { state } = renderCanvas(
      'dom',
      cardsDocument([
        { id: 'inside', x: width + CULL_MARGIN_UNITS - 10, y: 100 },
        { id: 'beyond', x: width + reach.x + 10, y: 100 },
        { id: 'above', x: 100, y: -reach.y - 160 },
      ]),
    );
    await nextFrame();
    const inPage = (id: string) => document.querySelector(`[data-placement="p-${id}"]`) !== null;
    expect([inPage('inside'), inPage('beyond'), inPage('above')]).toEqual([true, false, false]);
    // The view grown by the margin stays within what is drawn: nothing changes.
    fireEvent.wheel(engineElement(), { deltaX: reach.x - CULL_MARGIN_UNITS, deltaY: 0 });
    expect(inPage('beyond')).toBe(false);
    // A step further would leave a card within the margin undrawn: the cards are drawn anew around the view.
    fireEvent.wheel(engineElement(), { deltaX: 10, deltaY: 0 });
    expect(state.camera).toEqual({ x: -(reach.x - CULL_MARGIN_UNITS + 10), y: 0, zoom: 1 });
    expect([inPage('inside'), inPage('beyond'), inPage('above')]).toEqual([true, true, false]);
  });

  it('renders nothing for a camera step that brings no card across the culling edge, and only moves its world layer', async () => {
    const commits = { count: 0 };
    const { state } = renderCanvas(
      'dom',
      cardsDocument([
        { id: 'a', x: 10, y: 10 },
        { id: 'b', x: 300, y: 10 },
        { id: 'far', x: 2400, y: 10 },
      ]),
      { x: 0, y: 0, zoom: 1 },
      undefined,
      {},
      () => {
        commits.count += 1;
      },
    );
    assignMivoraLab({
      getState: () => ({ doc: state.document, viewport: state.camera, engine: 'dom' }),
      load: () => undefined,
    });
    await nextFrame();
    const world = document.querySelector<HTMLElement>('.world') as HTMLElement;
    commits.count = 0;
    fireEvent.wheel(engineElement(), { deltaX: 30, deltaY: 20 });
    expect(world.style.transform).toMatch(/translate\(-30px,\s*-20px\)\s*scale\(1\)/);
    act(() => window.mivoraLab?.setViewport?.({ x: -30, y: -20, zoom: 0.9 }));
    expect(world.style.transform).toMatch(/translate\(-30px,\s*-20px\)\s*scale\(0\.9\)/);
    expect(commits.count).toBe(0);

    // Far enough that the far card comes within the margin of the view.
    fireEvent.wheel(engineElement(), { deltaX: 1300, deltaY: 0 });
    expect(commits.count).toBeGreaterThan(0);
    expect(card('far')).toBeTruthy();
    removeMivoraLab();
  });

  it('selects the cards a selection rectangle touches, adding to the selection with Shift', async () => {
    renderCanvas(
      'dom',
      cardsDocument([
        { id: 'a', x: 0, y: 0 },
        { id: 'b', x: 300, y: 0 },
        { id: 'c', x: 600, y: 0 },
      ]),
    );
    await nextFrame();
    fireEvent.pointerDown(card('c'), { pointerId: 1, button: 0, clientX: 650, clientY: 50 });
    release(card('c'), 550, -50);
    fireEvent.pointerDown(engineElement(), { pointerId: 2, button: 0, clientX: 100, clientY: 400, shiftKey: true });
    fireEvent.pointerMove(engineElement(), { pointerId: 2, clientX: 300, clientY: 150, shiftKey: true });
    const chosen = [...document.querySelectorAll('.material.is-selected')].map((element) =>
      element.getAttribute('data-placement'),
    );
    expect(chosen.sort()).toEqual(['p-a', 'p-b', 'p-c']);
    expect(screen.getByLabelText('Resize Card c')).toBeTruthy();
  });
});

describe('the cards the React Flow engine puts in the page', () => {
  it('keeps every card around the view through a small zoom in and back, and adds one only once the view leaves the region, drawing that one alone', async () => {
    // The library's pane measures 500 by 500 in the test page: at zoom 1 the region reaches 125 beyond each side.
    const { state } = renderCanvas(
      'flow',
      cardsDocument([
        { id: 'edge', x: 400, y: 100 },
        { id: 'near', x: 560, y: 100 },
        { id: 'far', x: 700, y: 100 },
      ]),
    );
    assignMivoraLab({
      getState: () => ({ doc: state.document, viewport: state.camera, engine: 'flow' }),
      load: () => undefined,
    });
    await nextFrame();
    const inPage = (id: string) => document.querySelector(`[data-placement="p-${id}"]`) !== null;
    expect([inPage('edge'), inPage('near'), inPage('far')]).toEqual([true, true, false]);

    cardDraws.count = 0;
    act(() => window.mivoraLab?.setViewport?.({ x: -50, y: -50, zoom: 1.2 }));
    await nextFrame();
    act(() => window.mivoraLab?.setViewport?.({ x: 0, y: 0, zoom: 1 }));
    await nextFrame();
    expect(cardDraws.count).toBe(0);
    expect([inPage('edge'), inPage('near'), inPage('far')]).toEqual([true, true, false]);

    // The new region adds a card; the cards already in the page are not drawn again, nor their nodes.
    portDraws.count = 0;
    act(() => window.mivoraLab?.setViewport?.({ x: -200, y: 0, zoom: 1 }));
    await nextFrame();
    expect([inPage('edge'), inPage('near'), inPage('far')]).toEqual([true, true, true]);
    expect(cardDraws.count).toBe(1);
    expect(portDraws.count).toBe(4);
    removeMivoraLab();
  });

  it('gives a card a wheel zoom brings in its ports once the zoom settles, and draws its connection meanwhile', async () => {
    renderCanvas(
      'flow',
      {
        ...cardsDocument([
          { id: 'a', x: 10, y: 10 },
          { id: 'b', x: 800, y: 10 },
        ]),
        edges: [buildEdge('e1', 'p-a', 'p-b')],
      },
      { x: 0, y: 0, zoom: 1 },
    );
    await nextFrame();
    const portsOf = (id: string) => document.querySelectorAll(`.react-flow__node[data-id="p-${id}"] .react-flow__handle`).length;
    const connectionDrawn = () => document.querySelector('g.board-connection[data-edge="e1"]') !== null;
    expect(document.querySelector('[data-placement="p-b"]')).toBeNull();
    expect(portsOf('a')).toBe(4);

    const canvas = document.querySelector<HTMLElement>('.board-canvas') as HTMLElement;
    for (let pinch = 0; pinch < 3; pinch += 1) fireEvent.wheel(canvas, { ctrlKey: true, deltaY: 40, clientX: 0, clientY: 0 });
    const whileEasing: { a: number; b: number; drawn: boolean }[] = [];
    for (let frame = 0; frame < MOST_FRAMES && canvas.dataset.wheelZooming === 'true'; frame += 1) {
      if (document.querySelector('[data-placement="p-b"]') !== null)
        whileEasing.push({ a: portsOf('a'), b: portsOf('b'), drawn: connectionDrawn() });
      await nextFrame();
    }
    expect(canvas.dataset.wheelZooming).toBe('false');
    expect(whileEasing.length).toBeGreaterThan(0);
    expect(whileEasing.filter(({ a, b, drawn }) => a !== 4 || b !== 0 || !drawn)).toEqual([]);

    await nextFrame();
    expect(portsOf('b')).toBe(4);
  });

  it('gives the cards a wheel zoom brought in their ports a few at a time once it settles, until every card has them', async () => {
    const far = Array.from({ length: 40 }, (_, index) => ({ id: `f${index}`, x: 900 + (index % 8) * 60, y: 10 + Math.floor(index / 8) * 60 }));
    renderCanvas('flow', cardsDocument([{ id: 'a', x: 10, y: 10 }, ...far]), { x: 0, y: 0, zoom: 1 });
    await nextFrame();
    const ported = () => [...document.querySelectorAll('.react-flow__node')].filter((node) => node.querySelectorAll('.react-flow__handle').length === 4).length;
    expect(ported()).toBe(1);

    // Counted after every change to the page, so that ports given in one frame are seen together.
    const counts = [ported()];
    const observer = new MutationObserver(() => counts.push(ported()));
    observer.observe(document.body, { childList: true, subtree: true });
    const canvas = document.querySelector<HTMLElement>('.board-canvas') as HTMLElement;
    for (let pinch = 0; pinch < 3; pinch += 1) fireEvent.wheel(canvas, { ctrlKey: true, deltaY: 40, clientX: 0, clientY: 0 });
    for (let frame = 0; frame < MOST_FRAMES && canvas.dataset.wheelZooming === 'true'; frame += 1) await nextFrame();
    expect(canvas.dataset.wheelZooming).toBe('false');
    expect(document.querySelectorAll('.react-flow__node').length).toBe(41);
    for (let frame = 0; frame < MOST_FRAMES && counts.at(-1) !== 41; frame += 1) await nextFrame();
    observer.disconnect();
    expect(counts.at(-1)).toBe(41);
    const gains = counts.slice(1).map((count, index) => count - (counts[index] as number));
    expect(Math.max(...gains)).toBeLessThanOrEqual(24);
  });
});

describe.each(ENGINES)('the camera in the %s engine', (engine) => {
  it('pans by a plain wheel event and passes the change to the window', async () => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]), { x: 0, y: 0, zoom: 1 });
    await nextFrame();
    fireEvent.wheel(blankCanvas(), { deltaX: 0, deltaY: 50 });
    await nextFrame();
    expect(state.camera.x).toBeCloseTo(0);
    expect(state.camera.y).toBeCloseTo(-50);
    expect(state.camera.zoom).toBe(1);
  });

  it('draws a camera set by the window, bounded to the zoom limits', async () => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]));
    assignMivoraLab({
      getState: () => ({ doc: state.document, viewport: state.camera, engine }),
      load: () => undefined,
    });
    await nextFrame();
    act(() => window.mivoraLab?.setViewport?.({ x: 20, y: 30, zoom: 3 }));
    await nextFrame();
    expect(state.camera).toEqual({ x: 20, y: 30, zoom: 2.5 });
    const layer = document.querySelector<HTMLElement>('.react-flow__viewport, .world');
    expect(layer?.style.transform).toMatch(/translate\(20px,\s*30px\)\s*scale\(2\.5\)/);
    removeMivoraLab();
  });
});

describe.each(ENGINES)('camera steps in the %s engine', (engine) => {
  it('redraw no card and not the canvas around the engine while the zoom stays in one band, and every card when it leaves the band', async () => {
    // The window's tools are drawn in every render of the canvas.
    const canvasDraws = { count: 0 };
    const tools = () => {
      canvasDraws.count += 1;
      return null;
    };
    const { state } = renderCanvas(
      engine,
      cardsDocument([
        { id: 'a', x: 10, y: 10 },
        { id: 'b', x: 300, y: 10 },
      ]),
      { x: 0, y: 0, zoom: 1 },
      undefined,
      { tools },
    );
    assignMivoraLab({
      getState: () => ({ doc: state.document, viewport: state.camera, engine }),
      load: () => undefined,
    });
    await nextFrame();
    const layer = document.querySelector<HTMLElement>('.react-flow__viewport, .world');

    cardDraws.count = 0;
    canvasDraws.count = 0;
    act(() => window.mivoraLab?.setViewport?.({ x: -40, y: 25, zoom: 0.9 }));
    await nextFrame();
    act(() => window.mivoraLab?.setViewport?.({ x: -60, y: 30, zoom: 0.8 }));
    await nextFrame();
    expect(layer?.style.transform).toMatch(/translate\(-60px,\s*30px\)\s*scale\(0\.8\)/);
    expect(cardDraws.count).toBe(0);
    expect(canvasDraws.count).toBe(0);
    if (engine === 'flow') expect(engineElement().style.getPropertyValue('--port-size')).toBe('55px');

    act(() => window.mivoraLab?.setViewport?.({ x: 0, y: 0, zoom: 0.2 }));
    await nextFrame();
    expect(cardDraws.count).toBeGreaterThanOrEqual(2);
    expect(card('a').classList).toContain('overview-card');
    expect(card('b').classList).toContain('overview-card');
    removeMivoraLab();
  });
});

describe.each(ENGINES)('an eased wheel zoom in the %s engine', (engine) => {
  const scaleOf = (layer: HTMLElement) => Number(/scale\(([-\d.e]+)\)/.exec(layer.style.transform)?.[1]);

  it('redraws no card while it eases across a zoom band, and every card once, in the new band, when it settles', async () => {
    renderCanvas(
      engine,
      cardsDocument([
        { id: 'a', x: 10, y: 10 },
        { id: 'b', x: 300, y: 10 },
      ]),
      { x: 0, y: 0, zoom: 0.25 },
    );
    await nextFrame();
    const canvas = document.querySelector<HTMLElement>('.board-canvas') as HTMLElement;
    const layer = document.querySelector<HTMLElement>('.react-flow__viewport, .world') as HTMLElement;
    cardDraws.count = 0;
    // A pinch out: from the compact band into the overview band, whose cards are title tiles.
    fireEvent.wheel(canvas, { ctrlKey: true, deltaY: 40, clientX: 200, clientY: 150 });
    expect(canvas.dataset.wheelZooming).toBe('true');
    const easedScales: number[] = [];
    for (let frame = 0; frame < MOST_FRAMES && canvas.dataset.wheelZooming === 'true'; frame += 1) {
      expect(cardDraws.count).toBe(0);
      expect(card('a').classList).not.toContain('overview-card');
      easedScales.push(scaleOf(layer));
      await nextFrame();
    }
    expect(canvas.dataset.wheelZooming).toBe('false');
    // The layer followed the ease, past the band's edge, while the cards stood still.
    expect(new Set(easedScales).size).toBeGreaterThan(2);
    expect(easedScales.some((scale) => scale < OVERVIEW_BELOW_ZOOM)).toBe(true);

    await nextFrame();
    expect(scaleOf(layer)).toBeCloseTo(0.25 * Math.exp(-0.4));
    expect(card('a').classList).toContain('overview-card');
    expect(card('b').classList).toContain('overview-card');
    expect(cardDraws.count).toBeGreaterThanOrEqual(2);
  });

  it('keeps the cards of the view it began from in the page until a deep zoom in settles', async () => {
    const { state } = renderCanvas(
      engine,
      cardsDocument([
        { id: 'a', x: 10, y: 10 },
        { id: 'b', x: 600, y: 400 },
      ]),
      { x: 0, y: 0, zoom: 0.5 },
    );
    await nextFrame();
    const canvas = document.querySelector<HTMLElement>('.board-canvas') as HTMLElement;
    expect(card('b')).toBeDefined();
    // A pinch far in about card a: card b leaves the view and the region, once settled, no longer holds it.
    for (let pinch = 0; pinch < 4; pinch += 1) fireEvent.wheel(canvas, { ctrlKey: true, deltaY: -40, clientX: 10, clientY: 10 });
    const seenDuringEase: boolean[] = [];
    for (let frame = 0; frame < MOST_FRAMES && canvas.dataset.wheelZooming === 'true'; frame += 1) {
      seenDuringEase.push(document.querySelector('[data-placement="p-b"]') !== null);
      await nextFrame();
    }
    expect(canvas.dataset.wheelZooming).toBe('false');
    expect(state.camera.zoom).toBeCloseTo(0.5 * Math.exp(1.6));
    expect(seenDuringEase.length).toBeGreaterThan(2);
    expect(seenDuringEase.every(Boolean)).toBe(true);
    await nextFrame();
    expect(document.querySelector('[data-placement="p-b"]')).toBeNull();
  });

  it('moves the camera again for a second zoom begun after the first one settled', async () => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]), { x: 0, y: 0, zoom: 1 });
    await nextFrame();
    const canvas = document.querySelector<HTMLElement>('.board-canvas') as HTMLElement;
    const layer = document.querySelector<HTMLElement>('.react-flow__viewport, .world') as HTMLElement;
    const easeToRest = async (...deltas: readonly number[]) => {
      for (const deltaY of deltas) fireEvent.wheel(canvas, { ctrlKey: true, deltaY, clientX: 200, clientY: 150 });
      for (let frame = 0; frame < MOST_FRAMES && canvas.dataset.wheelZooming === 'true'; frame += 1) await nextFrame();
      expect(canvas.dataset.wheelZooming).toBe('false');
      await nextFrame();
    };
    // A pinch in, then a pinch out: the second one starts from where the first one came to rest.
    await easeToRest(-40);
    expect(state.camera.zoom).toBeCloseTo(Math.exp(0.4));
    expect(scaleOf(layer)).toBeCloseTo(Math.exp(0.4));
    await easeToRest(40, 20);
    expect(state.camera.zoom).toBeCloseTo(Math.exp(-0.2));
    expect(scaleOf(layer)).toBeCloseTo(Math.exp(-0.2));
  });
});

describe('the benchmark scripting object', () => {
  it.each(ENGINES)(
    'reaches the %s engine: mounted cards, selection and commands through the commit path',
    async (engine) => {
      const { state, unmount } = renderCanvas(
        engine,
        cardsDocument([
          { id: 'a', x: 10, y: 10 },
          { id: 'b', x: 300, y: 10 },
        ]),
      );
      assignMivoraLab({
        getState: () => ({ doc: state.document, viewport: state.camera, engine }),
        load: () => undefined,
      });
      await nextFrame();
      const lab = window.mivoraLab;
      expect(lab?.mounted?.()).toBe(2);
      act(() => lab?.select?.(['p-b']));
      expect(card('b').classList).toContain('is-selected');
      expect(card('a').classList).not.toContain('is-selected');
      act(() => lab?.command?.({ type: 'remove', ids: ['p-a'] }));
      expect(state.document.placements.map((placement) => placement.id)).toEqual(['p-b']);
      expect(state.undoSteps).toHaveLength(1);
      expect(lab?.mounted?.()).toBe(1);
      unmount();
      expect(window.mivoraLab?.mounted).toBeUndefined();
      removeMivoraLab();
    },
  );
});

describe.each(ENGINES)('the resize handle in the %s engine', (engine) => {
  it.each([
    ['released', 1, { w: 250, h: 170 }],
    ['cancelled by Escape', 0, { w: 200, h: 150 }],
  ] as const)('a resize %s leaves %d undo steps and the size %j', async (ending, steps, size) => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]), { x: 0, y: 0, zoom: 0.5 });
    await nextFrame();
    act(() => {
      pressAt(card('a'), 50, 50);
      release(card('a'), -50, -50);
    });
    const handle = screen.getByLabelText('Resize Card a');
    fireEvent.pointerDown(handle, { pointerId: 2, button: 0, clientX: 300, clientY: 300 });
    fireEvent.pointerMove(window, { pointerId: 2, clientX: 325, clientY: 310 });
    if (ending === 'released') fireEvent.pointerUp(window, { pointerId: 2, clientX: 325, clientY: 310 });
    else fireEvent.keyDown(window, { key: 'Escape' });
    expect(state.document.placements[0]).toMatchObject({ x: 10, y: 10, ...size });
    expect(state.undoSteps).toHaveLength(steps);
  });
});

describe('hold to stack in the React Flow engine', () => {
  const HELD_LONG_ENOUGH_MS = 0;
  const NEVER_HELD_LONG_ENOUGH_MS = 3_600_000;
  const timerTurn = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

  it.each([
    ['after resting on the card', true, HELD_LONG_ENOUGH_MS, 'Release to stack'],
    ['before the hold time', false, NEVER_HELD_LONG_ENOUGH_MS, 'Hold to stack'],
  ] as const)('a card released %s makes a stack: %s', async (_when, stacks, holdMs, label) => {
    const initial = cardsDocument([
      { id: 'a', x: 10, y: 10 },
      { id: 'b', x: 400, y: 10 },
    ]);
    const { state } = renderCanvas('flow', initial, { x: 0, y: 0, zoom: 1 }, holdMs);
    await nextFrame();
    const targetCentre = drawnCentre(initial, 'b');
    pressAt(card('a'), 110, 85);
    moveTo(card('a'), 300, 85);
    moveTo(card('a'), targetCentre.x, targetCentre.y);
    moveTo(card('a'), targetCentre.x + 1, targetCentre.y);
    await timerTurn();
    expect(screen.getByText(label)).toBeTruthy();
    const init = { pointerId: 1, button: 0, clientX: targetCentre.x + 1, clientY: targetCentre.y };
    fireEvent.pointerUp(card('a'), init);
    mouse(window, 'mouseup', init);
    const a = state.document.placements.find((placement) => placement.id === 'p-a');
    const b = state.document.placements.find((placement) => placement.id === 'p-b');
    expect(state.undoSteps).toHaveLength(1);
    if (stacks) {
      expect(a).toMatchObject({ x: 10, y: 10, stackId: b?.stackId });
      expect(b?.stackId).toBeDefined();
    } else {
      expect(a?.stackId).toBeUndefined();
      expect(a?.x).not.toBe(10);
    }
  });
});

describe('the stack proposal of the React Flow engine', () => {
  const NEVER_HELD_LONG_ENOUGH_MS = 3_600_000;

  async function dropEarly() {
    const initial = cardsDocument([
      { id: 'a', x: 10, y: 10 },
      { id: 'b', x: 400, y: 10 },
    ]);
    const rendered = renderCanvas('flow', initial, { x: 0, y: 0, zoom: 1 }, NEVER_HELD_LONG_ENOUGH_MS);
    await nextFrame();
    const targetCentre = drawnCentre(initial, 'b');
    pressAt(card('a'), 110, 85);
    moveTo(card('a'), 300, 85);
    moveTo(card('a'), targetCentre.x, targetCentre.y);
    const init = { pointerId: 1, button: 0, clientX: targetCentre.x, clientY: targetCentre.y };
    fireEvent.pointerUp(card('a'), init);
    mouse(window, 'mouseup', init);
    // The drag library swallows the click that ends a drag until the next task.
    await act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
    return { initial, ...rendered };
  }

  it('offers a stack after an early release, and confirming it leaves one undo step back to the board before the drag', async () => {
    const { initial, state } = await dropEarly();
    expect(document.querySelector('.stack-proposal')?.textContent).toContain('Stack with Card b?');
    expect(state.undoSteps).toEqual([initial]);
    fireEvent.click(screen.getByRole('button', { name: 'Confirm stack' }));
    const a = state.document.placements.find((placement) => placement.id === 'p-a');
    const b = state.document.placements.find((placement) => placement.id === 'p-b');
    expect(b?.stackId).toBeDefined();
    expect(a).toMatchObject({ x: 10, y: 10, stackId: b?.stackId });
    expect(state.undoSteps).toEqual([initial]);
    expect(document.querySelector('.stack-proposal')).toBeNull();
  });

  it('keeps the move alone when the proposal is turned down', async () => {
    const { state } = await dropEarly();
    const moved = state.document;
    fireEvent.click(screen.getByRole('button', { name: 'Keep items separate' }));
    expect(document.querySelector('.stack-proposal')).toBeNull();
    expect(state.document).toBe(moved);
    expect(state.undoSteps).toHaveLength(1);
  });
});

describe.each(ENGINES)('the stack tray in the %s engine', (engine) => {
  function stackedDocument() {
    const cards = cardsDocument([
      { id: 'a', x: 10, y: 10, kind: 'note' },
      { id: 'b', x: 10, y: 10 },
      { id: 'c', x: 10, y: 10 },
    ]);
    return {
      ...cards,
      placements: cards.placements.map((placement) => ({ ...placement, stackId: 'pile' })),
      objects: { ...cards.objects, a: { ...cards.objects.a, body: 'The **tide** turned' } },
    } as WorkspaceDocument;
  }

  async function openTray() {
    const rendered = renderCanvas(engine, stackedDocument(), { x: 0, y: 0, zoom: 1 });
    await nextFrame();
    fireEvent.click(screen.getByRole('button', { name: 'Expand stack' }));
    return rendered;
  }

  it('lists every member in board order, a note with its body as plain text', async () => {
    await openTray();
    const tray = screen.getByRole('dialog', { name: 'Stack contents' });
    expect([...tray.querySelectorAll('.stack-tray-card')].map((each) => each.getAttribute('aria-label'))).toEqual([
      'Open Card a from stack',
      'Open Card b from stack',
      'Open Card c from stack',
    ]);
    expect(tray.querySelector('.stack-tray-card')?.textContent).toContain('The tide turned');
  });

  it('takes members out one by one and closes once fewer than two are left', async () => {
    const { state } = await openTray();
    fireEvent.click(screen.getByRole('button', { name: 'Unstack Card c' }));
    expect(state.document.placements.find((placement) => placement.id === 'p-c')?.stackId).toBeUndefined();
    expect(screen.getByRole('dialog', { name: 'Stack contents' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Unstack Card b' }));
    expect(screen.queryByRole('dialog', { name: 'Stack contents' })).toBeNull();
    expect(state.undoSteps).toHaveLength(2);
  });

  it('dissolves the stack, spreading its members apart, and closes', async () => {
    const { state } = await openTray();
    fireEvent.click(screen.getByRole('button', { name: 'Dissolve stack' }));
    expect(screen.queryByRole('dialog', { name: 'Stack contents' })).toBeNull();
    expect(state.document.placements.every((placement) => placement.stackId === undefined)).toBe(true);
    expect(new Set(state.document.placements.map((placement) => `${placement.x},${placement.y}`)).size).toBe(3);
  });
});

describe('connections from the ports of the React Flow engine', () => {
  it('joins two cards by a click on a port of each, at those sides, as one undo step', async () => {
    const { state } = renderCanvas(
      'flow',
      cardsDocument([
        { id: 'a', x: 10, y: 10 },
        { id: 'b', x: 400, y: 10 },
      ]),
    );
    await nextFrame();
    fireEvent.click(screen.getByRole('button', { name: 'Connect from Card a (bottom)' }));
    expect(engineElement().classList).toContain('is-connecting');
    fireEvent.click(screen.getByRole('button', { name: 'Connect to Card b (top)' }));
    expect(state.document.edges).toEqual([
      expect.objectContaining({ from: 'p-a', to: 'p-b', fromSide: 'bottom', toSide: 'top' }),
    ]);
    expect(state.undoSteps).toHaveLength(1);
    expect(engineElement().classList).not.toContain('is-connecting');
  });

  it.each([
    ['Escape', false],
    ['a press on blank canvas', true],
  ])('after a port click, %s ends the pending connection; a linked note made: %s', async (ending, linkedNote) => {
    const { state } = renderCanvas('flow', cardsDocument([{ id: 'a', x: 10, y: 10 }]));
    await nextFrame();
    fireEvent.click(screen.getByRole('button', { name: 'Connect from Card a (right)' }));
    if (ending === 'Escape') fireEvent.keyDown(window, { key: 'Escape' });
    else fireEvent.pointerDown(blankCanvas(), { pointerId: 1, button: 0, clientX: 600, clientY: 200 });
    expect(engineElement().classList).not.toContain('is-connecting');
    expect(state.document.placements).toHaveLength(linkedNote ? 2 : 1);
    expect(state.document.edges).toHaveLength(linkedNote ? 1 : 0);
  });
});

describe('two-finger zoom in the DOM engine', () => {
  const touch = (pointerId: number, x: number, y: number) => ({
    pointerId,
    pointerType: 'touch',
    button: 0,
    clientX: x,
    clientY: y,
  });

  it('zooms about the fingers and follows their midpoint, cancelling the drag the first finger began', async () => {
    const initial = cardsDocument([{ id: 'a', x: 0, y: 0 }]);
    const { state } = renderCanvas('dom', initial);
    await nextFrame();
    fireEvent.pointerDown(card('a'), touch(1, 100, 100));
    fireEvent.pointerMove(card('a'), touch(1, 120, 100));
    expect(positionOf(state, 'a')).toEqual({ x: 20, y: 0 });
    fireEvent.pointerDown(engineElement(), touch(2, 200, 100));
    expect(state.document.placements).toEqual(initial.placements);
    // Fingers 80 apart about (160, 100) spread to 160 apart about (200, 100).
    fireEvent.pointerMove(engineElement(), touch(2, 280, 100));
    expect(state.camera.zoom).toBeCloseTo(2);
    expect(state.camera.x).toBeCloseTo(-120);
    expect(state.camera.y).toBeCloseTo(-100);
    expect(state.undoSteps).toHaveLength(0);
  });
});

describe('Space panning in the DOM engine', () => {
  it('keeps panning after Space is released until the pointer is, and pans from a card without moving it', async () => {
    const initial = cardsDocument([{ id: 'a', x: 0, y: 0 }]);
    const { state } = renderCanvas('dom', initial);
    await nextFrame();
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    await act(async () => undefined);
    fireEvent.pointerDown(card('a'), { pointerId: 1, button: 0, clientX: 100, clientY: 100 });
    fireEvent.keyUp(window, { key: ' ', code: 'Space' });
    await act(async () => undefined);
    fireEvent.pointerMove(card('a'), { pointerId: 1, clientX: 160, clientY: 130 });
    expect(state.camera).toEqual({ x: 60, y: 30, zoom: 1 });
    fireEvent.pointerUp(card('a'), { pointerId: 1, button: 0, clientX: 160, clientY: 130 });
    await nextFrame();
    expect(engineElement().classList).not.toContain('hand');
    expect(state.document.placements).toEqual(initial.placements);
  });
});

describe('board keys', () => {
  it.each(ENGINES)('in the %s engine, N adds a note and Ctrl+A then an arrow key nudges every card, one undo step each', async (engine) => {
    const { state } = renderCanvas(engine, cardsDocument([{ id: 'a', x: 10, y: 10 }]));
    await nextFrame();
    fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' });
    expect(state.document.placements).toHaveLength(2);
    expect(state.undoSteps).toHaveLength(1);

    fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true });
    await act(async () => undefined);
    fireEvent.keyDown(document.body, { key: 'ArrowRight', code: 'ArrowRight', shiftKey: true });
    expect(positionOf(state, 'a')).toEqual({ x: 20, y: 10 });
    expect(state.undoSteps).toHaveLength(2);
  });
});
