import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCameraStore } from '../../board/cameraStore';
import type { WorkspaceDocument } from '../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { useBoardMotion, type BoardMotion } from './useBoardMotion';

const animated: Element[] = [];
const stopped: Element[] = [];

vi.mock('motion', () => ({
  animate: (element: Element) => {
    animated.push(element);
    return { stop: () => stopped.push(element), then: () => undefined };
  },
}));

const CAMERA = createCameraStore({ x: 0, y: 0, zoom: 1 });

function Canvas({ document, expose }: { document: WorkspaceDocument; expose: (motion: BoardMotion) => void }) {
  const canvasRef = useRef<HTMLDivElement>(null);
  expose(useBoardMotion(canvasRef, CAMERA, document));
  return (
    <div ref={canvasRef} data-testid="canvas">
      {document.placements.map((placement) => (
        <article key={placement.id} data-placement={placement.id} />
      ))}
      <div className="canvas-motion-layer" />
    </div>
  );
}

const placed = (x: number) =>
  buildDocument({ placements: [buildPlacement('a', 'a', { x })], objects: byId(buildMaterial('note', 'a')) });

function mount(first: WorkspaceDocument) {
  let motion: BoardMotion | undefined;
  const view = render(<Canvas document={first} expose={(value) => (motion = value)} />);
  return {
    show: (next: WorkspaceDocument) => view.rerender(<Canvas document={next} expose={(value) => (motion = value)} />),
    motion: () => motion!,
    card: () => view.container.querySelector<HTMLElement>('[data-placement="a"]'),
    canvas: () => view.getByTestId('canvas'),
  };
}

beforeEach(() => {
  animated.length = 0;
  stopped.length = 0;
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => undefined, removeEventListener: () => undefined }));
  Element.prototype.animate = vi.fn() as never;
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete (Element.prototype as Partial<Element>).animate;
});

describe('useBoardMotion', () => {
  it('plays a change the canvas announced, with moves when asked', () => {
    const canvas = mount(placed(0));
    act(() => canvas.motion().expectChange(true));
    canvas.show(placed(80));
    expect(canvas.card()?.dataset.motion).toBe('move');
  });

  it('keeps the moves of a change the canvas announced when the window announces the same change plainly', () => {
    const canvas = mount(placed(0));
    act(() => {
      canvas.motion().expectChange(true);
      canvas.motion().expectChange(false);
    });
    canvas.show(placed(80));
    expect(canvas.card()?.dataset.motion).toBe('move');
    animated.length = 0;
    act(() => canvas.motion().expectChange(false));
    canvas.show(placed(160));
    expect(animated).toEqual([]);
  });

  it('leaves unannounced changes alone, such as the end of a drag', () => {
    const canvas = mount(placed(0));
    canvas.show(placed(80));
    expect(animated).toEqual([]);
  });

  it('stops at a key press and brings the canvas in when another board shows', () => {
    const canvas = mount(placed(0));
    canvas.motion().expectChange(true);
    canvas.show(placed(80));
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    });
    expect(stopped).toEqual([canvas.card()]);
    canvas.show({ ...placed(80), boardId: 'elsewhere' });
    expect(animated.at(-1)).toBe(canvas.canvas());
  });
});
