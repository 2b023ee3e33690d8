// Reducer figures for a large workspace: random commands, each applied to the
// document the previous one produced, timed one by one. The floor is the
// least any accepted command must do, a structural copy of one material on
// its path through the document; the ratio says how far above it we are.
// Run: npm run bench (or node bench/run.mjs bench/reducer.bench.ts).

import type { Placement, WorkspaceDocument } from '../src/model/document';
import type { Material } from '../src/model/material';
import { ALL_COMMAND_SOURCES, commandDraw, randomCommand } from '../src/model/randomCommands';
import { CommandReducer } from '../src/model/reducer';
import { buildColumn, buildDocument, buildEdge, buildMaterial, buildPlacement, byId } from '../src/model/testing';

const kMaterialCount = 5_000;
/** Cards of the current board; the rest are spread over the other boards. */
const kCurrentBoardCards = 1_500;
const kOtherBoards = 10;
const kConnectionCount = 800;
const kColumnCount = 20;
const kColumnMembers = 8;
const kGroupSize = 3;
const kGroupCount = 40;
const kCommandCount = 10_000;
const kWarmUpCommands = 500;
const kFixtureSeed = 11;
const kFrameBudgetMs = 1000 / 60;
const kPercentile99 = 0.99;
const kCardSpacingUnits = 320;
const kCardsPerRow = 40;
const kSlowestTypesShown = 5;

function cardAt(index: number, overrides: Partial<Placement> = {}): Placement {
  const x = (index % kCardsPerRow) * kCardSpacingUnits;
  const y = Math.floor(index / kCardsPerRow) * kCardSpacingUnits;
  return buildPlacement(`card-${index}`, `material-${index}`, { x, y, ...overrides });
}

/** Loose cards, then grouped ones, then column members, so each kind of rule meets real data. */
function currentBoardPlacements(): Placement[] {
  const grouped = kGroupCount * kGroupSize;
  return Array.from({ length: kCurrentBoardCards }, (_, index) => {
    if (index < grouped) return cardAt(index, { groupId: `group-${Math.floor(index / kGroupSize)}` });
    return cardAt(index);
  });
}

function columnsOver(placements: readonly Placement[]) {
  const firstMember = placements.length - kColumnCount * kColumnMembers;
  return Array.from({ length: kColumnCount }, (_, column) => {
    const start = firstMember + column * kColumnMembers;
    const children = placements.slice(start, start + kColumnMembers).map((placement) => placement.id);
    return buildColumn(`column-${column}`, children, { x: column * 400, y: -5_000 });
  });
}

function buildLargeWorkspace(): WorkspaceDocument {
  const materials: Material[] = Array.from({ length: kMaterialCount }, (_, index) =>
    buildMaterial('note', `material-${index}`, { body: `Note ${index} with a few words of text.` }),
  );
  const placements = currentBoardPlacements();
  const perBoard = Math.floor((kMaterialCount - kCurrentBoardCards) / kOtherBoards);
  const boards = Object.fromEntries(
    Array.from({ length: kOtherBoards }, (_, board) => {
      const first = kCurrentBoardCards + board * perBoard;
      const cards = Array.from({ length: perBoard }, (_, offset) => cardAt(first + offset));
      return [`board-${board}`, { boardTitle: `Board ${board}`, placements: cards, edges: [] }];
    }),
  );
  const edges = Array.from({ length: kConnectionCount }, (_, index) =>
    buildEdge(`edge-${index}`, `card-${index * 2}`, `card-${index * 2 + 1}`),
  );
  return buildDocument({
    version: 2,
    objects: byId(...materials),
    placements,
    sections: columnsOver(placements),
    edges,
    boards: { ...boards, other: { boardTitle: 'Other', placements: [], edges: [] } },
  });
}

interface Figures {
  readonly meanMs: number;
  readonly p99Ms: number;
  readonly maxMs: number;
}

function figuresOf(samplesMs: readonly number[]): Figures {
  const sorted = [...samplesMs].sort((first, second) => first - second);
  const mean = sorted.reduce((sum, sample) => sum + sample, 0) / Math.max(1, sorted.length);
  const p99 = sorted[Math.min(sorted.length - 1, Math.floor(kPercentile99 * sorted.length))] ?? 0;
  return { meanMs: mean, p99Ms: p99, maxMs: sorted.at(-1) ?? 0 };
}

/** The floor: one material replaced, with the document and its map copied around it. */
function copyOneRecord(document: WorkspaceDocument, run: number): WorkspaceDocument {
  const id = `material-${run % kMaterialCount}`;
  const material = document.objects[id] ?? buildMaterial('note', id);
  return { ...document, objects: { ...document.objects, [id]: { ...material, title: `Title ${run}` } } };
}

const start = buildLargeWorkspace();

const draw = commandDraw(kFixtureSeed);
let document = start;
for (let step = 0; step < kWarmUpCommands; step += 1) {
  document = CommandReducer(document, randomCommand(document, draw, ALL_COMMAND_SOURCES));
}

// The floor is timed beside each command, on the same document and under the
// same load, so the ratio holds even on a busy machine.
const floorSamplesMs: number[] = [];
let floorSink = start;
const commandSamplesMs: number[] = [];
const samplesByType = new Map<string, number[]>();
let accepted = 0;
for (let step = 0; step < kCommandCount; step += 1) {
  const command = randomCommand(document, draw, ALL_COMMAND_SOURCES);
  const started = performance.now();
  const next = CommandReducer(document, command);
  const elapsedMs = performance.now() - started;
  commandSamplesMs.push(elapsedMs);
  samplesByType.set(command.type, [...(samplesByType.get(command.type) ?? []), elapsedMs]);
  if (next !== document) accepted += 1;
  document = next;
  const floorStarted = performance.now();
  floorSink = copyOneRecord(document, step);
  floorSamplesMs.push(performance.now() - floorStarted);
}

const floor = figuresOf(floorSamplesMs);
const commands = figuresOf(commandSamplesMs);
const format = (ms: number) => `${ms.toFixed(3)} ms`;
console.log(`Reducer: ${kCommandCount} random commands on ${kMaterialCount} materials (${accepted} accepted)`);
console.log(`  per command  mean ${format(commands.meanMs)}  p99 ${format(commands.p99Ms)}  max ${format(commands.maxMs)}`);
console.log(`  floor (copy of one record)  mean ${format(floor.meanMs)}  p99 ${format(floor.p99Ms)}`);
console.log(
  `  ratio to floor  mean ${(commands.meanMs / floor.meanMs).toFixed(1)}×  p99 ${(commands.p99Ms / floor.p99Ms).toFixed(1)}×`,
);
console.log(`  p99 share of a 60 Hz frame  ${((commands.p99Ms / kFrameBudgetMs) * 100).toFixed(1)}%`);
const slowest = [...samplesByType]
  .map(([type, samplesMs]) => [type, figuresOf(samplesMs)] as const)
  .sort((first, second) => second[1].p99Ms - first[1].p99Ms)
  .slice(0, kSlowestTypesShown);
for (const [type, figures] of slowest) {
  console.log(`  slowest: ${type.padEnd(18)} mean ${format(figures.meanMs)}  p99 ${format(figures.p99Ms)}`);
}
if (floorSink === start) console.log('  (floor copy was optimised away)');
