// Plays a board change on the canvas's elements: echoes of cards that left
// fly into their stack or sink away, the cards that stay or arrive move into
// place, and new connections draw themselves. The document never holds any
// of this; every element gets its inline style back when its motion ends.

import { animate } from 'motion';
import {
  CHANGE_STOP_MS,
  STANDARD_EASE,
  TARGET_SEARCH_FRAMES,
  cardStep,
  cardTransitions,
  connectionDrawStep,
  echoStep,
  newConnectionIds,
  shownTransitions,
  type CardTransition,
  type Keyframes,
  type MotionStep,
} from '../../board/motion';
import type { CanvasBoard } from '../../board/layout';
import type { BoardView, Edge, Id } from '../../model/document';
import { isMotionAllowed } from '../../shell/controls/dialogMotion';

/** One state of the shown board, with its id so a change of board is told apart from a change on it. */
export interface MotionBoard extends CanvasBoard {
  readonly id: Id;
  readonly edges: readonly Edge[];
}

/** A card still to be found, with its place among the change's card motions, which sets its stagger. */
interface PendingCard {
  readonly transition: CardTransition;
  readonly index: number;
}

interface Running {
  stop(): void;
}

const MOTION_LAYER_SELECTOR = '.canvas-motion-layer';
const ECHO_STRIPPED_CLASSES = ['is-selected', 'is-writing', 'chosen'];
const VIDEO_BUTTON_SELECTOR = '.video-play';
const DRAWN_PATH_SELECTOR = 'path.connection-line';

type StyleName = 'transform' | 'opacity' | 'strokeDasharray' | 'strokeDashoffset';

/**
 * Runs an animation and, when it finishes or is stopped, gives the element
 * back the inline values the animated properties had before (removing those
 * that were unset), so the next render draws it as the board says.
 */
export function animateWithRestore(
  element: HTMLElement | SVGElement,
  keyframes: Partial<Record<StyleName, readonly (string | number)[]>>,
  options: { duration: number; delay?: number; ease: readonly number[] },
  done?: () => void,
): Running {
  const names = Object.keys(keyframes) as StyleName[];
  const before = names.map((name) => [name, element.style[name]] as const);
  let restored = false;
  const putBack = () => {
    for (const [name, value] of before) element.style[name] = value;
  };
  // Once more in the next frame: on a busy machine the animation's own frame
  // step can still write its first keyframe after it settled, which left a
  // connection hidden by its dashes for good.
  const restore = () => {
    if (restored) return;
    restored = true;
    putBack();
    requestAnimationFrame(putBack);
    done?.();
  };
  const animation = animate(element, keyframes as Record<string, (string | number)[]>, {
    duration: options.duration,
    delay: options.delay ?? 0,
    ease: [...options.ease] as [number, number, number, number],
  });
  void animation.then(restore, restore);
  return {
    stop: () => {
      animation.stop();
      restore();
    },
  };
}

/**
 * Has the web view draw the path anew. WebKit keeps the picture of a path
 * drawn while its dashes hid it: once the dashes are taken off, the line
 * stays invisible until something else repaints it. Taking the path out of
 * the drawing for one painted frame makes WebKit draw it again whole. The
 * path comes back only in the second frame callback: the first runs before
 * the next paint, so a path put back there was never painted out.
 */
function redrawPath(path: SVGPathElement): void {
  if (!path.isConnected) return;
  const display = path.style.display;
  path.style.display = 'none';
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      path.style.display = display;
    }),
  );
}

function withOwnTransform(keyframes: Keyframes, own: string): Partial<Record<StyleName, readonly (string | number)[]>> {
  const frames: Partial<Record<StyleName, readonly (string | number)[]>> = {};
  if (keyframes.transform !== undefined) {
    frames.transform = keyframes.transform.map((frame) => (own.length > 0 ? `${frame} ${own}` : frame));
  }
  if (keyframes.opacity !== undefined) frames.opacity = keyframes.opacity;
  return frames;
}

/** A copy of a card to animate after the card itself has gone: nothing in it may be found or focused as the card. */
function echoFace(card: HTMLElement): HTMLElement {
  const copy = card.cloneNode(true) as HTMLElement;
  for (const element of [copy, ...Array.from(copy.querySelectorAll<HTMLElement>('*'))]) {
    element.removeAttribute('data-placement');
    element.removeAttribute('data-object');
    element.removeAttribute('id');
    element.removeAttribute('for');
    element.classList.remove(...ECHO_STRIPPED_CLASSES);
  }
  for (const button of Array.from(copy.querySelectorAll<HTMLElement>('button'))) {
    if (!button.matches(VIDEO_BUTTON_SELECTOR)) button.hidden = true;
  }
  copy.setAttribute('aria-hidden', 'true');
  return copy;
}

function cssId(id: Id): string {
  return typeof CSS !== 'undefined' && typeof CSS.escape === 'function' ? CSS.escape(id) : id;
}

export class MotionController {
  private readonly running = new Set<Running>();
  private readonly echoes = new Set<HTMLElement>();
  private frame: number | undefined;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly canvas: HTMLElement,
    private readonly camera: () => BoardView,
  ) {}

  transition(before: MotionBoard, after: MotionBoard, animateMoves = false): void {
    if (before.id !== after.id) {
      this.stop();
      return;
    }
    const layer = this.canvas.querySelector<HTMLElement>(MOTION_LAYER_SELECTOR);
    if (!isMotionAllowed() || layer === null || before === after) return;
    const camera = this.camera();
    const box = this.canvas.getBoundingClientRect();
    const cardsChanged = before.placements !== after.placements || before.trash !== after.trash;
    const transitions = cardsChanged
      ? shownTransitions(cardTransitions(before, after, animateMoves), camera, box.width, box.height)
      : [];
    const connections = before.edges === after.edges ? [] : newConnectionIds(before.edges, after.edges);
    if (transitions.length === 0 && connections.length === 0) return;
    this.stop();
    const leaving = transitions.filter((each) => each.kind === 'gather' || each.kind === 'remove');
    leaving.forEach((transition, index) => this.echo(layer, transition, index, camera));
    const staying = transitions
      .filter((each) => each.kind !== 'gather' && each.kind !== 'remove')
      .map((transition, index) => ({ transition, index }));
    this.awaitTargets(staying, connections, camera.zoom, TARGET_SEARCH_FRAMES);
    this.timer = setTimeout(() => this.stop(), CHANGE_STOP_MS);
  }

  stop(): void {
    if (this.frame !== undefined) cancelAnimationFrame(this.frame);
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.frame = undefined;
    this.timer = undefined;
    for (const motion of [...this.running]) motion.stop();
    this.running.clear();
    for (const echo of this.echoes) echo.remove();
    this.echoes.clear();
  }

  private track(
    element: HTMLElement | SVGElement,
    keyframes: Parameters<typeof animateWithRestore>[1],
    step: Pick<MotionStep, 'duration' | 'delay' | 'ease'>,
    afterwards?: () => void,
  ): void {
    const motion: Running = animateWithRestore(element, keyframes, step, () => {
      this.running.delete(motion);
      afterwards?.();
    });
    this.running.add(motion);
  }

  private echo(layer: HTMLElement, transition: CardTransition, index: number, camera: BoardView): void {
    const from = transition.from;
    const step = echoStep(transition, index, camera.zoom);
    const card = from === undefined ? null : this.canvas.querySelector<HTMLElement>(`[data-placement="${cssId(from.id)}"]`);
    if (from === undefined || step === undefined || card === null) return;
    const echo = document.createElement('div');
    echo.className = 'motion-card-echo';
    Object.assign(echo.style, {
      left: `${from.x * camera.zoom + camera.x}px`,
      top: `${from.y * camera.zoom + camera.y}px`,
      width: `${from.w * camera.zoom}px`,
      height: `${from.h * camera.zoom}px`,
    });
    const face = document.createElement('div');
    face.className = 'motion-echo-face';
    Object.assign(face.style, { width: `${from.w}px`, height: `${from.h}px`, transform: `scale(${camera.zoom})` });
    face.append(echoFace(card));
    echo.append(face);
    layer.append(echo);
    this.echoes.add(echo);
    this.track(echo, withOwnTransform(step.keyframes, ''), step);
    setTimeout(() => {
      echo.remove();
      this.echoes.delete(echo);
    }, step.holdMs);
  }

  private animateCard(element: HTMLElement, transition: CardTransition, index: number, zoom: number): void {
    const step = cardStep(transition, index, zoom);
    if (step === undefined) return;
    element.dataset.motion = transition.kind;
    setTimeout(() => delete element.dataset.motion, step.holdMs);
    this.track(element, withOwnTransform(step.keyframes, element.style.transform), step);
  }

  private drawConnection(path: SVGPathElement): void {
    const length = typeof path.getTotalLength === 'function' ? path.getTotalLength() : 0;
    if (!(length > 0)) return;
    const step = connectionDrawStep(length);
    this.track(
      path,
      { strokeDasharray: [step.dash, step.dash], strokeDashoffset: step.offsets },
      { duration: step.duration, delay: 0, ease: STANDARD_EASE },
      () => redrawPath(path),
    );
  }

  /** React may draw the changed cards a frame or two late; look for them a few frames before giving up. */
  private awaitTargets(cards: PendingCard[], connections: Id[], zoom: number, framesLeft: number): void {
    for (let position = cards.length - 1; position >= 0; position -= 1) {
      const pending = cards[position];
      const id = pending?.transition.to?.id;
      const element = id === undefined ? null : this.canvas.querySelector<HTMLElement>(`[data-placement="${cssId(id)}"]`);
      if (pending === undefined || element === null) continue;
      this.animateCard(element, pending.transition, pending.index, zoom);
      cards.splice(position, 1);
    }
    for (let index = connections.length - 1; index >= 0; index -= 1) {
      const id = connections[index] ?? '';
      const group = this.canvas.querySelector(`[data-motion-edge="${cssId(id)}"]`);
      // The drawn line, not the wider transparent path that takes the clicks.
      const path = group?.querySelector<SVGPathElement>(DRAWN_PATH_SELECTOR) ?? group?.querySelector<SVGPathElement>('path') ?? null;
      if (path === null) continue;
      this.drawConnection(path);
      connections.splice(index, 1);
    }
    if ((cards.length === 0 && connections.length === 0) || framesLeft <= 1) return;
    this.frame = requestAnimationFrame(() => this.awaitTargets(cards, connections, zoom, framesLeft - 1));
  }
}
