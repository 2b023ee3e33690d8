// Routing figures for a large board: every connection routed from scratch,
// then routed again after one card moves (from scratch and reusing the routes
// the move cannot affect), and a drag of that card frame by frame. Prints the
// time per frame and the share of a 60 Hz frame it takes.
// Run: npm run bench (or node bench/run.mjs bench/routing.bench.ts).

import { type RouteCard, type RoutingPass, rerouteConnections, routeConnections } from '../src/board/routing';
import { buildRoutingGrid } from '../src/board/testing';

const kGridColumns = 40;
const kGridRows = 25;
const kConnectionCount = 1_500;
const kFixtureSeed = 7;
const kFrameBudgetMs = 1000 / 60;
const kWarmUpRuns = 3;
const kMeasuredRuns = 40;
const kDragFrames = 120;
/** A drag moves the card this far per frame, a brisk but ordinary pointer speed. */
const kDragStepXUnits = 4;
const kDragStepYUnits = 2;
/** The single move measured apart from the drag. */
const kMoveXUnits = 37;
const kMoveYUnits = 23;
const kMedian = 0.5;
const kPercentile95 = 0.95;

interface Figures {
  readonly medianMs: number;
  readonly p95Ms: number;
  readonly maxMs: number;
}

function figuresOf(samplesMs: readonly number[]): Figures {
  const sorted = [...samplesMs].sort((first, second) => first - second);
  const at = (share: number) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))] ?? 0;
  return { medianMs: at(kMedian), p95Ms: at(kPercentile95), maxMs: sorted[sorted.length - 1] ?? 0 };
}

function timeRuns(runs: number, work: (run: number) => void): Figures {
  const samplesMs: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    work(run);
    samplesMs.push(performance.now() - started);
  }
  return figuresOf(samplesMs);
}

function withMovedCard(cards: readonly RouteCard[], index: number, dx: number, dy: number): RouteCard[] {
  return cards.map((card, position) => (position === index ? { ...card, x: card.x + dx, y: card.y + dy } : card));
}

function sameRoutes(first: RoutingPass['routes'], second: RoutingPass['routes']): boolean {
  return JSON.stringify(first) === JSON.stringify(second);
}

const { cards, edges } = buildRoutingGrid(kGridColumns, kGridRows, kConnectionCount, kFixtureSeed);
const movedIndex = Math.floor(kGridRows / 2) * kGridColumns + Math.floor(kGridColumns / 2);
const movedCards = withMovedCard(cards, movedIndex, kMoveXUnits, kMoveYUnits);

for (let run = 0; run < kWarmUpRuns; run += 1) routeConnections(cards, edges);
const routes = routeConnections(cards, edges);
const basePass = rerouteConnections(undefined, cards, edges);

const fullPass = timeRuns(kMeasuredRuns, () => routeConnections(cards, edges));
const movedFresh = timeRuns(kMeasuredRuns, () => routeConnections(movedCards, edges));
const movedReusing = timeRuns(kMeasuredRuns, () => rerouteConnections(basePass, movedCards, edges));
const reusedMatches = sameRoutes(
  rerouteConnections(basePass, movedCards, edges).routes,
  routeConnections(movedCards, edges),
);

let dragPass = basePass;
let recomputedRoutes = 0;
const drag = timeRuns(kDragFrames, (frame) => {
  const step = frame + 1;
  const frameCards = withMovedCard(cards, movedIndex, kDragStepXUnits * step, kDragStepYUnits * step);
  const next = rerouteConnections(dragPass, frameCards, edges);
  recomputedRoutes += next.routes.filter((route, position) => route !== dragPass.routes[position]).length;
  dragPass = next;
});
const finalCards = withMovedCard(cards, movedIndex, kDragStepXUnits * kDragFrames, kDragStepYUnits * kDragFrames);
const dragMatches = sameRoutes(dragPass.routes, routeConnections(finalCards, edges));

function row(name: string, figures: Figures): string {
  const share = (figures.medianMs / kFrameBudgetMs) * 100;
  return [
    name.padEnd(44),
    figures.medianMs.toFixed(2).padStart(9),
    figures.p95Ms.toFixed(2).padStart(8),
    figures.maxMs.toFixed(2).padStart(8),
    `${share.toFixed(1)} %`.padStart(20),
  ].join('');
}

const detours = routes.filter((route) => route.detour).length;
const labels = routes.filter((route) => route.label !== undefined).length;
console.log(
  `Routing: ${cards.length} cards, ${routes.length} connections (${detours} detours, ${labels} labels drawn)`,
);
console.log(
  [
    'per frame'.padEnd(44),
    'median ms'.padStart(9),
    'p95 ms'.padStart(8),
    'max ms'.padStart(8),
    'of a 16.7 ms frame'.padStart(20),
  ].join(''),
);
console.log(row(`every connection routed (${kMeasuredRuns} runs)`, fullPass));
console.log(row('one card moved, routed from scratch', movedFresh));
console.log(row('one card moved, unaffected routes reused', movedReusing));
console.log(row(`drag of one card, ${kDragFrames} frames, reusing`, drag));
console.log(`routes recomputed per drag frame: ${(recomputedRoutes / kDragFrames).toFixed(1)} on average`);
const verdict = (matches: boolean) => (matches ? 'yes' : 'NO');
console.log(`reused routes equal fresh ones: after the move ${verdict(reusedMatches)}, after the drag ${verdict(dragMatches)}`);
