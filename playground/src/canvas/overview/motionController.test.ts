import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildCanvasBoard, buildCard, type TestCard } from '../../board/testing';
import { MotionController, type MotionBoard } from './motionController';

interface FakeAnimation {
  readonly element: Element;
  readonly keyframes: Record<string, unknown[]>;
  readonly options: Record<string, unknown>;
  readonly stop: ReturnType<typeof vi.fn>;
}

const started: FakeAnimation[] = [];

vi.mock('motion', () => ({
  animate: (element: Element, keyframes: Record<string, unknown[]>, options: Record<string, unknown>) => {
    const animation = { element, keyframes, options, stop: vi.fn() };
    started.push(animation);
    // Never settles: the test decides when motion ends, through stop().
    return { stop: animation.stop, then: () => undefined };
  },
}));

function motionBoard(cards: readonly TestCard[], id = 'root'): MotionBoard {
  return { ...buildCanvasBoard({ cards }), id };
}

const loose = ['a', 'b', 'c'].map((id, index) => buildCard(id, 'note', { x: index * 300, y: 0, w: 200, h: 100 }));
const stacked = ['a', 'b', 'c'].map((id) => buildCard(id, 'note', { x: 0, y: 0, w: 200, h: 100, stackId: 's' }));

function canvasWith(ids: readonly string[]): HTMLElement {
  const canvas = document.createElement('div');
  for (const id of ids) {
    const card = document.createElement('article');
    card.dataset.placement = id;
    card.dataset.object = id;
    card.id = `card-${id}`;
    card.className = 'is-selected';
    card.style.transform = 'rotate(2deg)';
    card.innerHTML = '<button>Open</button><label for="x">Label</label>';
    canvas.append(card);
  }
  const layer = document.createElement('div');
  layer.className = 'canvas-motion-layer';
  canvas.append(layer);
  document.body.append(canvas);
  return canvas;
}

let reduced = false;

// Every controller a test makes is stopped before its page goes: a motion it
// left running would end on a timer after the test environment is gone.
const controllers: MotionController[] = [];
function motionOn(...args: ConstructorParameters<typeof MotionController>): MotionController {
  const controller = new MotionController(...args);
  controllers.push(controller);
  return controller;
}

beforeEach(() => {
  started.length = 0;
  reduced = false;
  vi.stubGlobal('matchMedia', () => ({ matches: reduced }));
  Element.prototype.animate = vi.fn() as never;
});

afterEach(() => {
  for (const controller of controllers.splice(0)) controller.stop();
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  delete (Element.prototype as Partial<Element>).animate;
});

describe('MotionController', () => {
  const camera = () => ({ x: 10, y: 20, zoom: 0.5 });

  it('flies echoes of the stacked cards into the head and pulses the head', () => {
    const canvas = canvasWith(['a', 'b', 'c']);
    motionOn(canvas, camera).transition(motionBoard(loose), motionBoard(stacked));
    const echoes = canvas.querySelectorAll<HTMLElement>('.motion-card-echo');
    expect(echoes).toHaveLength(2);
    expect([echoes[0]?.style.left, echoes[0]?.style.top, echoes[0]?.style.width]).toEqual(['160px', '20px', '100px']);
    const copy = echoes[0]?.querySelector('article');
    expect(copy?.hasAttribute('data-placement') || copy?.hasAttribute('id') || copy?.classList.contains('is-selected')).toBe(false);
    expect(copy?.querySelector('label')?.hasAttribute('for')).toBe(false);
    expect(copy?.querySelector('button')?.hidden).toBe(true);
    const head = canvas.querySelector<HTMLElement>('[data-placement="a"]');
    expect(head?.dataset.motion).toBe('cover');
    const pulse = started.find((animation) => animation.element === head);
    expect(pulse?.keyframes.transform?.[0]).toBe('translate(0px, 0px) rotate(0deg) scale(1, 1) rotate(2deg)');
  });

  it('stops everything: echoes leave and running animations end', () => {
    const canvas = canvasWith(['a', 'b', 'c']);
    const controller = motionOn(canvas, camera);
    controller.transition(motionBoard(loose), motionBoard(stacked));
    controller.stop();
    expect(canvas.querySelectorAll('.motion-card-echo')).toHaveLength(0);
    expect(started.every((animation) => animation.stop.mock.calls.length > 0)).toBe(true);
    expect(canvas.querySelector<HTMLElement>('[data-placement="a"]')?.style.transform).toBe('rotate(2deg)');
  });

  it.each([
    ['another board', () => motionBoard(stacked, 'other')],
    ['a same-command move', () => motionBoard([buildCard('a', 'note', { x: 40, w: 200, h: 100 }), ...loose.slice(1)])],
  ])('animates nothing for %s', (_name, after) => {
    const canvas = canvasWith(['a', 'b', 'c']);
    motionOn(canvas, camera).transition(motionBoard(loose), after());
    expect(started).toHaveLength(0);
    expect(canvas.querySelectorAll('.motion-card-echo')).toHaveLength(0);
  });

  it('animates nothing when reduced motion is asked for', () => {
    reduced = true;
    const canvas = canvasWith(['a', 'b', 'c']);
    motionOn(canvas, camera).transition(motionBoard(loose), motionBoard(stacked));
    expect(started).toHaveLength(0);
  });

  it('slides an undone move back from where the card was', () => {
    const canvas = canvasWith(['a', 'b', 'c']);
    const moved = motionBoard([buildCard('a', 'note', { x: 40, y: 0, w: 200, h: 100 }), ...loose.slice(1)]);
    motionOn(canvas, camera).transition(moved, motionBoard(loose), true);
    const card = canvas.querySelector<HTMLElement>('[data-placement="a"]');
    expect(card?.dataset.motion).toBe('move');
    expect(started[0]?.keyframes.transform?.[0]).toBe('translate(40px, 0px) rotate(0deg) scale(1, 1) rotate(2deg)');
  });

  it('draws a new connection from nothing along its visible line', () => {
    const canvas = canvasWith(['a', 'b']);
    canvas.insertAdjacentHTML(
      'beforeend',
      '<svg><g data-motion-edge="e1"><path class="connection-hit"></path><path class="connection-line"></path></g></svg>',
    );
    const line = canvas.querySelector<SVGPathElement>('.connection-line')!;
    Object.assign(line, { getTotalLength: () => 120 });
    const before = motionBoard(loose.slice(0, 2));
    const after = { ...before, edges: [{ id: 'e1', from: 'a', to: 'b', label: '' }] };
    motionOn(canvas, camera).transition(before, after);
    expect(started.map((animation) => [animation.element, animation.keyframes])).toEqual([
      [line, { strokeDasharray: ['120 120', '120 120'], strokeDashoffset: [120, 0] }],
    ]);
  });
});
