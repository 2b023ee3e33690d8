// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Edge } from '../model/document';
import { buildEdge } from '../model/testing';
import { boundsOverlap, type Point, rotatedBounds } from './geometry';
import {
  curveHitsBox,
  labelWidth,
  type Route,
  type RouteCard,
  type RoutingPass,
  rerouteConnections,
  roundedPath,
  routeConnections,
  segmentCrossesBox,
  shortestPathAround,
} from './routing';
import { box, buildRoutingGrid } from './testing';

function card(id: string, x: number, y: number, w = 200, h = 100, rotation = 0): RouteCard {
  return { id, x, y, w, h, rotation };
}

function routeOne(cards: readonly RouteCard[], edge: Edge): Route {
  const [route] = routeConnections(cards, [edge]);
  if (route === undefined) throw new Error(`No route for ${edge.id}`);
  return route;
}

/** Every point written in a path, in order: ends, corners and the points where corners are cut. */
function pathPoints(path: string): Point[] {
  return [...path.matchAll(/(-?[\d.e+-]+),(-?[\d.e+-]+)/g)].map((match) => ({ x: Number(match[1]), y: Number(match[2]) }));
}

/** The cards other than its own two ends whose bounds a route's polyline runs through. */
function cardsCrossed(route: Route, cards: readonly RouteCard[]): string[] {
  const points = pathPoints(route.path);
  return cards
    .filter((other) => other.id !== route.edge.from && other.id !== route.edge.to)
    .filter((other) =>
      points.slice(1).some((point, index) => segmentCrossesBox(points[index] as Point, point, rotatedBounds(other))),
    )
    .map((other) => other.id);
}

describe('segmentCrossesBox', () => {
  const square = box(0, 0, 100, 100);
  it.each([
    { name: 'straight through', start: { x: -10, y: 50 }, end: { x: 110, y: 50 }, crosses: true },
    { name: 'along an edge', start: { x: -10, y: 0 }, end: { x: 110, y: 0 }, crosses: false },
    { name: 'ending on an edge', start: { x: -10, y: 50 }, end: { x: 0, y: 50 }, crosses: false },
    { name: 'ending just inside', start: { x: -10, y: 50 }, end: { x: 0.01, y: 50 }, crosses: true },
    { name: 'passing by a corner', start: { x: -10, y: 5 }, end: { x: 5, y: -10 }, crosses: false },
    { name: 'cutting a corner', start: { x: -10, y: 15 }, end: { x: 15, y: -10 }, crosses: true },
    { name: 'hardly moving sideways, inside', start: { x: 50, y: -10 }, end: { x: 50.0005, y: 110 }, crosses: true },
    { name: 'hardly moving sideways, outside', start: { x: 150, y: -10 }, end: { x: 150.0005, y: 110 }, crosses: false },
    { name: 'a point inside', start: { x: 50, y: 50 }, end: { x: 50, y: 50 }, crosses: true },
    { name: 'a point on an edge', start: { x: 0, y: 50 }, end: { x: 0, y: 50 }, crosses: false },
    { name: 'a point outside', start: { x: -1, y: 50 }, end: { x: -1, y: 50 }, crosses: false },
  ])('$name: $crosses', ({ start, end, crosses }) => {
    expect(segmentCrossesBox(start, end, square)).toBe(crosses);
    expect(segmentCrossesBox(end, start, square)).toBe(crosses);
  });
});

describe('curveHitsBox', () => {
  const straight = [
    { x: 0, y: 50 },
    { x: 100, y: 50 },
    { x: 200, y: 50 },
    { x: 300, y: 50 },
  ] as const;
  // Its control points reach y = 100; the curve itself peaks at y = 75.
  const arch = [
    { x: 0, y: 0 },
    { x: 0, y: 100 },
    { x: 300, y: 100 },
    { x: 300, y: 0 },
  ] as const;
  it.each([
    { name: 'a straight curve through the box', curve: straight, target: box(100, 0, 200, 100), hits: true },
    { name: 'a straight curve below the box', curve: straight, target: box(100, 60, 200, 100), hits: false },
    { name: 'an arch under the box but not its control points', curve: arch, target: box(140, 80, 160, 100), hits: false },
    { name: 'an arch reaching into the box', curve: arch, target: box(140, 70, 160, 100), hits: true },
  ])('$name: $hits', ({ curve, target, hits }) => {
    expect(curveHitsBox(curve, target)).toBe(hits);
  });
});

describe('shortestPathAround', () => {
  const start = { x: 0, y: 50 };
  const end = { x: 300, y: 50 };

  it('goes straight when nothing is in the way', () => {
    expect(shortestPathAround(start, end, [box(100, 60, 200, 100)])).toEqual([start, end]);
  });

  it('goes round a box by its corners, over the top when both ways are as short', () => {
    expect(shortestPathAround(start, end, [box(100, 0, 200, 100)])).toEqual([
      start,
      { x: 100, y: 0 },
      { x: 200, y: 0 },
      end,
    ]);
  });

  it('takes the shorter way round', () => {
    expect(shortestPathAround(start, end, [box(100, 40, 200, 300)])).toEqual([
      start,
      { x: 100, y: 40 },
      { x: 200, y: 40 },
      end,
    ]);
  });

  it.each([
    { name: 'the start lies inside a box', boxes: [box(-10, 0, 10, 100), box(100, 0, 200, 100)] },
    {
      name: 'the end is walled in',
      boxes: [box(200, 0, 500, 40), box(200, 60, 500, 100), box(200, 0, 290, 100), box(310, 0, 500, 100)],
    },
  ])('finds no path when $name', ({ boxes }) => {
    expect(shortestPathAround(start, end, boxes)).toBeUndefined();
  });
});

describe('roundedPath', () => {
  it.each([
    {
      name: 'a corner cut by the radius',
      points: [[0, 0], [100, 0], [100, 100]],
      path: 'M 0,0 L 87,0 Q 100,0 100,13 L 100,100',
    },
    {
      name: 'corners cut by half of a short leg',
      points: [[0, 0], [10, 0], [10, 10], [20, 10]],
      path: 'M 0,0 L 5,0 Q 10,0 10,5 L 10,5 Q 10,10 15,10 L 20,10',
    },
    { name: 'a repeated point is not rounded', points: [[0, 0], [0, 0], [10, 0]], path: 'M 0,0 L 0,0 L 10,0' },
    { name: 'a single leg', points: [[0, 0], [10, 0]], path: 'M 0,0 L 10,0' },
  ])('$name', ({ points, path }) => {
    expect(roundedPath(points.map(([x, y]) => ({ x: x ?? 0, y: y ?? 0 })), 13)).toBe(path);
  });
});

describe('labelWidth', () => {
  it.each([
    { text: 'x', width: 24 },
    { text: 'ab', width: 30 },
    { text: 'nineteen characters', width: 200 },
    // One code point, two UTF-16 units.
    { text: '😀😀😀', width: 40 },
  ])('"$text" is $width wide', ({ text, width }) => {
    expect(labelWidth(text)).toBe(width);
  });
});

describe('routeConnections', () => {
  const left = card('a', 0, 0);

  it.each([
    {
      name: 'default sides: right of the start to left of the end',
      cards: [left, card('b', 400, 0)],
      edge: buildEdge('e', 'a', 'b'),
      path: 'M 200,50 C 290,50 310,50 400,50',
    },
    {
      name: 'chosen sides',
      cards: [left, card('b', 0, 300)],
      edge: buildEdge('e', 'a', 'b', { fromSide: 'bottom', toSide: 'top' }),
      path: 'M 100,100 C 100,190 100,210 100,300',
    },
    {
      name: 'handles no shorter than 6',
      cards: [left, card('b', 210, 0)],
      edge: buildEdge('e', 'a', 'b'),
      path: 'M 200,50 C 206,50 204,50 210,50',
    },
    {
      name: 'handles no longer than 180',
      cards: [left, card('b', 1200, 0)],
      edge: buildEdge('e', 'a', 'b'),
      path: 'M 200,50 C 380,50 1020,50 1200,50',
    },
    {
      // Turned a quarter clockwise, the right side faces down from (100, 150).
      name: 'a port turned with its card',
      cards: [card('a', 0, 0, 200, 100, 90), card('b', 0, 500)],
      edge: buildEdge('e', 'a', 'b', { toSide: 'top' }),
      path: 'M 100,150 C 100,307.5 100,342.5 100,500',
    },
    {
      name: 'a connection to a column node',
      cards: [left, { id: 'col', x: 400, y: 0, w: 280, h: 132, rotation: 0 }],
      edge: buildEdge('e', 'a', 'col'),
      path: 'M 200,50 C 290.288,50 309.712,66 400,66',
    },
  ])('curve with $name', ({ cards, edge, path }) => {
    expect(routeOne(cards, edge)).toEqual({ edge, path, detour: false });
  });

  it('keeps the connection order and gives no route to a connection with a missing end', () => {
    const cards = [left, card('b', 400, 0), card('c', 0, 400)];
    const edges = [
      buildEdge('e1', 'a', 'b'),
      buildEdge('e2', 'a', 'ghost'),
      buildEdge('e3', 'ghost', 'c'),
      buildEdge('e4', 'c', 'b'),
    ];
    expect(routeConnections(cards, edges).map(({ edge }) => edge.id)).toEqual(['e1', 'e4']);
  });

  it.each([
    { name: 'a fresh pass', route: (cards: readonly RouteCard[], edges: readonly Edge[]) => routeConnections(cards, edges) },
    {
      name: 'a pass with no earlier one',
      route: (cards: readonly RouteCard[], edges: readonly Edge[]) => rerouteConnections(undefined, cards, edges).routes,
    },
  ])('in $name, draws a repeated id from its first card and goes round cards no connection touches', ({ route }) => {
    const cards = [left, card('b', 800, 0), card('wall', 400, -20, 40, 140), card('b', 0, 900)];
    const [routed] = route(cards, [buildEdge('e', 'a', 'b')]);
    expect(routed?.path.startsWith('M 200,50')).toBe(true);
    expect(routed?.path.endsWith('800,50')).toBe(true);
    expect(routed?.detour).toBe(true);
  });

  it('takes a detour around a card in the way, with corners rounded by the margin less one', () => {
    const edge = buildEdge('e', 'a', 'b');
    expect(routeOne([left, card('c', 400, 0), card('b', 800, 0)], edge)).toEqual({
      edge,
      path:
        'M 200,50 L 207,50 Q 214,50 220.561,47.559 L 373.816,-9.466 Q 386,-14 399,-14 L 601,-14 ' +
        'Q 614,-14 626.184,-9.466 L 779.439,47.559 Q 786,50 793,50 L 800,50',
      detour: true,
    });
  });

  it.each([
    {
      name: 'a curve that runs back through its own card',
      cards: [left, card('b', 400, 0)],
      edge: buildEdge('e', 'a', 'b', { fromSide: 'left' }),
      start: { x: 0, y: 50 },
    },
    { name: 'a connection from a card to itself', cards: [left], edge: buildEdge('e', 'a', 'a'), start: { x: 200, y: 50 } },
    {
      name: 'a card too large for the grid',
      cards: [left, card('huge', 1000, -10_000, 20_000, 20_000), card('b', 30_000, 0)],
      edge: buildEdge('e', 'a', 'b'),
      start: { x: 200, y: 50 },
    },
    {
      name: 'a small card on a curve too long for the grid',
      cards: [left, card('c', 150_000, 0), card('b', 300_000, 0)],
      edge: buildEdge('e', 'a', 'b'),
      start: { x: 200, y: 50 },
    },
  ])('takes a detour around $name', ({ cards, edge, start }) => {
    const route = routeOne(cards, edge);
    expect(route.detour).toBe(true);
    expect(pathPoints(route.path)[0]).toEqual(start);
    expect(cardsCrossed(route, cards)).toEqual([]);
  });

  it('keeps the curve when too many cards stand in the way for a detour', () => {
    const wall = Array.from({ length: 120 }, (_, index) => card(`w${index}`, 1000, -6000 + index * 100, 100, 100));
    const edge = buildEdge('e', 'a', 'b');
    expect(routeOne([left, ...wall, card('b', 2000, 0)], edge)).toEqual({
      edge,
      path: 'M 200,50 C 380,50 1820,50 2000,50',
      detour: false,
    });
  });

  describe('labels', () => {
    it('sits in the middle of a curve when that is free', () => {
      const route = routeOne([left, card('b', 400, 0)], buildEdge('e', 'a', 'b', { label: 'x' }));
      expect(route.label).toEqual({ x: 300, y: 50, width: 24 });
    });

    it('moves along the curve past a card that covers its middle', () => {
      // The label box at the middle (500, 50) reaches into c, which the curve itself clears by 5.
      const cards = [left, card('c', 480, 55, 40, 40), card('b', 800, 0)];
      const route = routeOne(cards, buildEdge('e', 'a', 'b', { label: 'x' }));
      expect(route.detour).toBe(false);
      // The curve's point at t = 0.35.
      expect(route.label?.x).toBeCloseTo(405.905, 9);
      expect(route.label).toMatchObject({ y: 50, width: 24 });
    });

    it('is left out when no place along the line is free', () => {
      const route = routeOne([left, card('b', 260, 0)], buildEdge('e', 'a', 'b', { label: 'a long label text' }));
      expect(route).toEqual({ edge: route.edge, path: 'M 200,50 C 227,50 233,50 260,50', detour: false });
    });

    it('sits on the longest leg of a detour', () => {
      const cards = [left, card('c', 400, 0), card('b', 800, 0)];
      const route = routeOne(cards, buildEdge('e', 'a', 'b', { label: 'x' }));
      expect(route.label).toEqual({ x: 500, y: -14, width: 24 });
    });

    it('is not drawn for an empty label', () => {
      expect(routeOne([left, card('b', 400, 0)], buildEdge('e', 'a', 'b')).label).toBeUndefined();
    });
  });

  it('routes a generated board with detours that cross no card and labels that cover none', () => {
    const { cards, edges } = buildRoutingGrid(16, 10, 260, 3);
    const routes = routeConnections(cards, edges);
    expect(routes).toHaveLength(edges.length);
    const detours = routes.filter((route) => route.detour);
    expect(detours.length).toBeGreaterThan(0);
    expect(detours.flatMap((route) => cardsCrossed(route, cards))).toEqual([]);
    const bounds = cards.map(rotatedBounds);
    for (const { label } of routes) {
      if (label === undefined) continue;
      const labelBox = box(label.x - label.width / 2, label.y - 10, label.x + label.width / 2, label.y + 10);
      expect(bounds.some((cardBox) => boundsOverlap(cardBox, labelBox))).toBe(false);
    }
  });
});

describe('rerouteConnections', () => {
  const { cards, edges } = buildRoutingGrid(16, 10, 260, 11);
  const moving = 'card-70';

  function moved(from: readonly RouteCard[], id: string, change: Partial<RouteCard>): RouteCard[] {
    return from.map((item) => (item.id === id ? { ...item, ...change } : item));
  }

  function reusedShare(previous: RoutingPass, next: RoutingPass): number {
    const earlier = new Set(previous.routes);
    return next.routes.filter((route) => earlier.has(route)).length / next.routes.length;
  }

  it('gives the same routes as a fresh pass through moves, additions, removals and edits', () => {
    const target = cards.find(({ id }) => id === moving) as RouteCard;
    const steps: { name: string; cards: readonly RouteCard[]; edges: readonly Edge[] }[] = [];
    let current = [...cards];
    for (let frame = 1; frame <= 6; frame += 1) {
      current = moved(current, moving, { x: target.x + 23 * frame, y: target.y - 17 * frame });
      steps.push({ name: `drag frame ${frame}`, cards: current, edges });
    }
    current = moved(current, 'card-40', { rotation: 30 });
    steps.push({ name: 'a card turned', cards: current, edges });
    current = [...current, card('dropped', target.x + 150, target.y + 20, 120, 90)];
    steps.push({ name: 'a card added among others', cards: current, edges });
    current = current.filter(({ id }) => id !== 'card-71');
    steps.push({ name: 'a card removed', cards: current, edges });
    const relabelled = edges.map((edge, index) => (index % 5 === 0 ? { ...edge, label: `new ${index}` } : { ...edge }));
    steps.push({ name: 'labels changed and edges copied', cards: current, edges: relabelled });
    const joined = [...relabelled, buildEdge('late', 'dropped', 'card-3')];
    steps.push({ name: 'a connection added', cards: current, edges: joined });
    const reordered = [...current.slice(1), current[0] as RouteCard];
    steps.push({ name: 'cards reordered', cards: reordered, edges: joined });
    steps.push({ name: 'an id repeated', cards: [...reordered, card('card-5', 0, 0)], edges: joined });

    let pass = rerouteConnections(undefined, cards, edges);
    expect(pass.routes).toEqual(routeConnections(cards, edges));
    for (const step of steps) {
      pass = rerouteConnections(pass, step.cards, step.edges);
      expect(pass.routes, step.name).toEqual(routeConnections(step.cards, step.edges));
    }
  });

  it('routes afresh when cards change order, which decides between equally short detours', () => {
    // Two cards meet on the line from a to b; the detour goes round the one that comes first.
    const ends = [card('a', 0, 0), card('b', 800, 0)];
    const upper = card('upper', 400, -100, 200, 150);
    const lower = card('lower', 400, 50, 200, 150);
    const edge = [buildEdge('e', 'a', 'b')];
    const upperFirst = rerouteConnections(undefined, [...ends, upper, lower], edge);
    const lowerFirst = rerouteConnections(upperFirst, [...ends, lower, upper], edge);
    expect(pathPoints(upperFirst.routes[0]?.path ?? '')[5]).toEqual({ x: 386, y: -114 });
    expect(pathPoints(lowerFirst.routes[0]?.path ?? '')[5]).toEqual({ x: 386, y: 214 });
  });

  it('reuses the routes that a small move cannot reach', () => {
    const first = rerouteConnections(undefined, cards, edges);
    const target = cards.find(({ id }) => id === moving) as RouteCard;
    const second = rerouteConnections(first, moved(cards, moving, { x: target.x + 4 }), edges);
    expect(reusedShare(first, second)).toBeGreaterThan(0.9);
    expect(reusedShare(second, rerouteConnections(second, second.cards, edges))).toBe(1);
  });
});
