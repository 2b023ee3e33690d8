import { act, cleanup, fireEvent } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { BoardView, WorkspaceDocument } from '../model/document';
import { buildEdge } from '../model/testing';
import type { EngineId } from './engineInput';
import { cardsDocument, nextFrame, renderCanvas } from './testing/canvasHarness';
import { installCanvasStubs } from './testing/jsdomStubs';

beforeAll(installCanvasStubs);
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
