// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from './document';
import { materialWorkspace } from './materialCommands.testing';
import {
  ALL_COMMAND_SOURCES,
  BOARD_COMMAND_SOURCES,
  type CommandSource,
  commandDraw,
  randomCommand,
} from './randomCommands';
import { BOARD_COMMAND_TYPES, type Command, CommandReducer } from './reducer';
import { buildReducerWorkspace, expectUnchangedShared } from './reducerTesting';
import { recordUndoStep, undo, EMPTY_UNDO_HISTORY, type UndoHistory } from './undo';
import { validateWorkspace } from './validate';

describe('CommandReducer', () => {
  it.each(['bogus', '__proto__', 'constructor', 'toString', ''])('throws for the unknown type "%s"', (type) => {
    const document = buildReducerWorkspace();
    expect(() => CommandReducer(document, { type } as unknown as Command)).toThrow(`Unknown command: ${type}`);
  });

  it('never modifies the document it is given', () => {
    const document = buildReducerWorkspace();
    const before = structuredClone(document);
    const draw = commandDraw(7);
    for (let step = 0; step < 300; step += 1) CommandReducer(document, randomCommand(document, draw));
    expect(document).toEqual(before);
  });
});

const BOARD_TYPES: ReadonlySet<string> = new Set(BOARD_COMMAND_TYPES);

/**
 * Runs random commands and, after each, checks that the document is still a
 * valid workspace, that its input was left alone, that undo gives back exactly
 * the document before the command, and, for board commands, that every record
 * they did not change kept its identity. (Some material commands are defined
 * as sequences that rebuild a collection to equal content, which is allowed.)
 */
function runRandomCommands(
  start: WorkspaceDocument,
  sources: readonly CommandSource[],
  seed: number,
  steps: number,
): void {
  const draw = commandDraw(seed);
  let document = start;
  let history: UndoHistory = EMPTY_UNDO_HISTORY;
  let accepted = 0;
  for (let step = 0; step < steps; step += 1) {
    const command = randomCommand(document, draw, sources);
    const before = document;
    const snapshot = JSON.stringify(before);
    const after = CommandReducer(before, command);
    if (after === before) continue;
    accepted += 1;
    const context = `step ${step}: ${JSON.stringify(command)}`;
    expect(() => validateWorkspace(after), context).not.toThrow();
    expect(JSON.stringify(before), `${context} modified its input`).toBe(snapshot);
    if (BOARD_TYPES.has(command.type)) expectUnchangedShared(before, after, context);
    history = recordUndoStep(history, before);
    const undone = undo(history, after);
    expect(undone?.document, context).toBe(before);
    document = after;
  }
  // The table of sources must keep reaching the reducer's accepting paths.
  expect(accepted).toBeGreaterThan(steps / 4);
}

// Thousands of commands take seconds on a busy machine; the limit only guards against a hang.
describe('random commands', { timeout: 120_000 }, () => {
  it.each([1, 2])('keep a board workspace valid and undoable (seed %i)', (seed) => {
    runRandomCommands(buildReducerWorkspace(), BOARD_COMMAND_SOURCES, seed, 1_500);
  });

  it.each([3, 4])('keep a workspace of sources and evidence valid and undoable (seed %i)', (seed) => {
    runRandomCommands(materialWorkspace(), ALL_COMMAND_SOURCES, seed, 1_500);
  });
});
