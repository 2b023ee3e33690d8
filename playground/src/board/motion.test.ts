// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Placement } from '../model/document';
import { buildCanvasBoard, buildCard, type TestCard } from './testing';
import {
  MAX_CARD_TRANSITIONS,
  cardStep,
  cardTransitions,
  echoStep,
  isOnScreen,
  newConnectionIds,
  panelEntranceKeyframes,
  shownTransitions,
  type CardTransition,
} from './motion';

function board(cards: readonly TestCard[], trashed: readonly string[] = []) {
  return buildCanvasBoard({ cards, trashed });
}

/** Each transition as "kind from→to" by placement id, to compare in one line. */
function summary(transitions: readonly CardTransition[]): string[] {
  return transitions.map((each) => `${each.kind} ${each.from?.id ?? '-'}→${each.to?.id ?? '-'}`);
}

const loose = ['a', 'b', 'c'].map((id, index) => buildCard(id, 'note', { x: index * 300 }));
const stacked = ['a', 'b', 'c'].map((id) => buildCard(id, 'note', { stackId: 's' }));

describe('cardTransitions', () => {
  it.each([
    ['stacking three cards: two echoes into the head, a pulse on the head', loose, stacked, false, ['gather b→a', 'gather c→a', 'cover a→a']],
    ['dissolving a stack: the others slide out of the head', stacked, loose, false, ['cover a→a', 'release a→b', 'release a→c']],
    ['deleting a card', loose, loose.slice(0, 2), false, ['remove c→-']],
    ['a new card', loose.slice(0, 2), loose, false, ['add -→c']],
    ['a move sent as a command', loose, [buildCard('a', 'note', { x: 50 }), ...loose.slice(1)], false, []],
    ['a move undone', loose, [buildCard('a', 'note', { x: 50 }), ...loose.slice(1)], true, ['move a→a']],
    ['a rotation undone', loose, [buildCard('a', 'note', { rotation: 3 }), ...loose.slice(1)], true, ['move a→a']],
  ])('%s', (_name, before, after, animateMoves, expected) => {
    expect(summary(cardTransitions(board(before), board(after), animateMoves))).toEqual(expected);
  });

  it('pulses a stack head whose live count changes when a member goes to the Trash', () => {
    expect(summary(cardTransitions(board(stacked), board(stacked, ['c'])))).toEqual(['cover a→a']);
  });
});

describe('isOnScreen and shownTransitions', () => {
  const card = (x: number, y: number): Placement => buildCard('p', 'note', { x, y, w: 100, h: 100 }).placement;
  const camera = { x: 0, y: 0, zoom: 1 };

  it.each([
    [card(-180, 0), true],
    [card(-181, 0), false],
    [card(880, 0), true],
    [card(881, 0), false],
    [card(0, -180), true],
    [card(0, 681), false],
  ])('card at %o on an 800 × 600 canvas: %s', (placement, expected) => {
    expect(isOnScreen(placement, camera, 800, 600)).toBe(expected);
  });

  it('keeps transitions with either end in view, at most 14', () => {
    const far = card(5000, 5000);
    const near = card(10, 10);
    const transitions: CardTransition[] = [
      { kind: 'remove', from: far },
      { kind: 'release', from: near, to: far },
      ...Array.from({ length: 20 }, (): CardTransition => ({ kind: 'add', to: near })),
    ];
    const shown = shownTransitions(transitions, camera, 800, 600);
    expect(shown).toHaveLength(MAX_CARD_TRANSITIONS);
    expect(shown[0]?.kind).toBe('release');
  });
});

describe('motion steps', () => {
  const from = buildCard('a', 'note', { x: 0, y: 0, w: 200, h: 100, rotation: 2 }).placement;
  const to = buildCard('b', 'note', { x: 400, y: 200, w: 100, h: 100, rotation: 0 }).placement;

  it('flies a gathered echo to the head in screen pixels, tilting by turns', () => {
    const odd = echoStep({ kind: 'gather', from, to }, 1, 0.5);
    expect(odd?.keyframes.transform?.[1]).toBe('translate(175px, 100px) rotate(3deg) scale(0.5, 0.5)');
    expect([odd?.delay, odd?.holdMs, odd?.keyframes.opacity]).toEqual([0.014, 359, [1, 0.95, 0]]);
    expect(echoStep({ kind: 'gather', from, to }, 2, 1)?.keyframes.transform?.[1]).toContain('rotate(-7deg)');
  });

  it('starts a move where the card was and a release at the head', () => {
    expect(cardStep({ kind: 'move', from, to }, 0, 1)?.keyframes.transform?.[0]).toBe(
      'translate(-350px, -200px) rotate(2deg) scale(2, 1)',
    );
    const release = cardStep({ kind: 'release', from, to }, 0, 1);
    expect(release?.keyframes.transform?.[0]).toBe('translate(-350px, -200px) rotate(-2deg) scale(0.84, 0.84)');
    expect(release?.holdMs).toBe(390);
  });

  it('raises a new card by six screen pixels, never more than 24 units', () => {
    expect(cardStep({ kind: 'add', to }, 0, 1)?.keyframes.transform?.[0]).toContain('translate(0px, 6px)');
    expect(cardStep({ kind: 'add', to }, 0, 0.1)?.keyframes.transform?.[0]).toContain('translate(0px, 24px)');
  });

  it('leaves echo kinds to the echo and card kinds to the card', () => {
    expect(cardStep({ kind: 'gather', from, to }, 0, 1)).toBeUndefined();
    expect(echoStep({ kind: 'add', to }, 0, 1)).toBeUndefined();
  });
});

describe('newConnectionIds and panel presets', () => {
  it('lists at most six connections that are new', () => {
    const before = [{ id: 'old' }];
    const after = [{ id: 'old' }, ...Array.from({ length: 8 }, (_, index) => ({ id: `n${index}` }))];
    expect(newConnectionIds(before, after)).toEqual(['n0', 'n1', 'n2', 'n3', 'n4', 'n5']);
  });

  it('enters the search panel from above', () => {
    expect(panelEntranceKeyframes('search').keyframes.transform?.[0]).toBe('translateY(-5px) scale(0.99)');
  });
});
