/**
 * The command reducer: the single writer of the workspace document in the
 * workspace window. Every user edit reaches the document as one command record
 * `{ type, ...fields }`; `CommandReducer` returns the document that results.
 *
 * Contract:
 * - It is pure: it never modifies the document it is given, and reads nothing
 *   but its two arguments (apart from the clock some material commands use and
 *   the id generator `duplicateSection` carries).
 * - A refused command returns the very same document object; an accepted one
 *   returns a new document, even when its content happens to equal the old.
 *   Callers record an undo step and save only for a different object.
 * - A result replaces only the collections the command rebuilt; every other
 *   member, and every untouched record inside a rebuilt collection, keeps its
 *   identity, so callers detect what changed by identity.
 * - An unknown `type` throws "Unknown command: " + type; nothing else throws.
 *
 * Board commands live in `boardCommands` (removal in `boardRecords`) and, for
 * sections and columns, `sectionCommands`. Material, source and evidence commands live in
 * `materialCommands`, whose `reduceMaterialCommand(document, command)` returns
 * the resulting document, or undefined when the type is not one of its
 * commands.
 */

import type { WorkspaceDocument } from './document';
import {
  type BoardCommand,
  reduceAdd,
  reduceAddBoard,
  reduceAddLinked,
  reduceAddProject,
  reduceConnect,
  reduceDissolve,
  reduceEditCanvasObject,
  reduceEditConnection,
  reduceGeometry,
  reduceGroup,
  reduceLayer,
  reduceMovePlacement,
  reducePlaceObject,
  reduceRemoveConnection,
  reduceRenameBoard,
  reduceReuse,
  reduceSetBoardAppearance,
  reduceSetBoardSnap,
  reduceSetCardTone,
  reduceStack,
  reduceUngroup,
  reduceUnstack,
} from './boardCommands';
import { reduceRemove } from './boardRecords';
import { type MaterialCommand, reduceMaterialCommand } from './materialCommands';
import { reduceDuplicateSection, reduceRemoveSection, reduceReparentSection, reduceSection } from './sectionCommands';

export type { BoardCommand } from './boardCommands';
export type { MaterialCommand } from './materialCommands';

/** One user edit: a `type` and the fields of that type. */
export type Command = BoardCommand | MaterialCommand;

export const UNKNOWN_COMMAND_PREFIX = 'Unknown command: ';

type BoardCommandType = BoardCommand['type'];
type BoardReducer<T extends BoardCommandType> = (
  document: WorkspaceDocument,
  command: Extract<BoardCommand, { readonly type: T }>,
) => WorkspaceDocument;

const BOARD_REDUCERS: { readonly [T in BoardCommandType]: BoardReducer<T> } = {
  add: reduceAdd,
  placeObject: reducePlaceObject,
  placeInbox: reducePlaceObject,
  addBoard: reduceAddBoard,
  addProject: reduceAddProject,
  addLinked: reduceAddLinked,
  reuse: reduceReuse,
  remove: reduceRemove,
  movePlacement: reduceMovePlacement,
  geometry: reduceGeometry,
  layer: reduceLayer,
  setCardTone: reduceSetCardTone,
  editCanvasObject: reduceEditCanvasObject,
  connect: reduceConnect,
  editConnection: reduceEditConnection,
  removeConnection: reduceRemoveConnection,
  group: reduceGroup,
  ungroup: reduceUngroup,
  stack: reduceStack,
  unstack: reduceUnstack,
  dissolve: reduceDissolve,
  section: reduceSection,
  reparentSection: reduceReparentSection,
  removeSection: reduceRemoveSection,
  duplicateSection: reduceDuplicateSection,
  setBoardAppearance: reduceSetBoardAppearance,
  setBoardSnap: reduceSetBoardSnap,
  renameBoard: reduceRenameBoard,
};

export const BOARD_COMMAND_TYPES = Object.keys(BOARD_REDUCERS) as readonly BoardCommandType[];

function isBoardCommand(command: Command): command is BoardCommand {
  return Object.hasOwn(BOARD_REDUCERS, command.type);
}

/** The document that results from `command`, or the same document when the command is refused. */
export function CommandReducer(document: WorkspaceDocument, command: Command): WorkspaceDocument {
  if (isBoardCommand(command)) {
    const reduce = BOARD_REDUCERS[command.type] as BoardReducer<BoardCommandType>;
    return reduce(document, command as never);
  }
  const result = reduceMaterialCommand(document, command);
  if (result !== undefined) return result;
  throw new Error(`${UNKNOWN_COMMAND_PREFIX}${String((command as { readonly type: unknown }).type)}`);
}
