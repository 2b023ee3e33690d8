// Reducer figures for a large workspace: random commands, each applied to the
// document the previous one produced, timed one by one. The goal is the
// frame: every command type's 99th percentile within one frame at 60 Hz
// (16.7 ms), so that no command makes the page miss a frame. The floor is
// that frame, not a tool's figure: the ratio is a type's p99 to it. The
// slowest types are listed first; bench/run.mjs prints the machine's load.
// Run: npm run bench (or node bench/run.mjs bench/reducer.bench.ts);
// REDUCER_BENCH_COMMANDS=N sets how many commands are timed.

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
const kDefaultCommandCount = 10_000;
const kWarmUpCommands = 500;
const kFixtureSeed = 11;
const kFrameBudgetMs = 1000 / 60;
const kPercentile99 = 0.99;
const kCardSpacingUnits = 320;
const kCardsPerRow = 40;
const kSlowestTypesShown = 5;

/** Node's environment, read without Node's types, which the page's code does not have. */
const environment = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
const askedCommands = Number(environment.REDUCER_BENCH_COMMANDS ?? kDefaultCommandCount);
const kCommandCount = Number.isInteger(askedCommands) && askedCommands > 0 ? askedCommands : kDefaultCommandCount;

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

const start = buildLargeWorkspace();

const draw = commandDraw(kFixtureSeed);
let document = start;
for (let step = 0; step < kWarmUpCommands; step += 1) {
  document = CommandReducer(document, randomCommand(document, draw, ALL_COMMAND_SOURCES));
}

const commandSamplesMs: number[] = [];
const samplesByType = new Map<string, number[]>();
let accepted = 0;
for (let step = 0; step < kCommandCount; step += 1) {
  const command = randomCommand(document, draw, ALL_COMMAND_SOURCES);
  const started = performance.now();
  const next = CommandReducer(document, command);
  const elapsedMs = performance.now() - started;
  commandSamplesMs.push(elapsedMs);
  const typeSamples = samplesByType.get(command.type);
  if (typeSamples) typeSamples.push(elapsedMs);
  else samplesByType.set(command.type, [elapsedMs]);
  if (next !== document) accepted += 1;
  document = next;
}

const commands = figuresOf(commandSamplesMs);
const format = (ms: number) => `${ms.toFixed(3)} ms`;
const byP99 = [...samplesByType]
  .map(([type, samplesMs]) => ({ type, count: samplesMs.length, figures: figuresOf(samplesMs) }))
  .sort((first, second) => second.figures.p99Ms - first.figures.p99Ms);
const overFrame = byP99.filter((entry) => entry.figures.p99Ms >= kFrameBudgetMs);
console.log(`Reducer: ${kCommandCount} random commands on ${kMaterialCount} materials (${accepted} accepted)`);
console.log(`  floor: one frame at 60 Hz, ${format(kFrameBudgetMs)} (no tool: the display's budget); ratio: p99 / frame`);
console.log(`  all commands  mean ${format(commands.meanMs)}  p99 ${format(commands.p99Ms)}  max ${format(commands.maxMs)}`);
console.log(
  `  goal: every type's p99 under the frame: ${overFrame.length === 0 ? 'met' : `NOT met (${overFrame.map((entry) => entry.type).join(', ')})`} for ${byP99.length} types`,
);
for (const { type, count, figures } of byP99.slice(0, kSlowestTypesShown)) {
  console.log(
    `  slowest: ${type.padEnd(24)} ${String(count).padStart(5)}×  mean ${format(figures.meanMs)}  p99 ${format(figures.p99Ms)}  max ${format(figures.maxMs)}  ratio ${(figures.p99Ms / kFrameBudgetMs).toFixed(3)}`,
  );
}
