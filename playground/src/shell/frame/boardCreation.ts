// Making new boards: the builders that turn the current document into one
// with the new board, and the document the window keeps once it opens it.
// The window runs a builder, saves what it returns and only then shows it,
// so a board the user saw created is a board that was stored.

import type { Point } from '../../board/geometry';
import { isBoardAvailable } from '../../board/navigation';
import { fitCamera } from '../../board/camera';
import { validAppearance } from '../../board/appearance';
import { visiblePlacements } from '../../board/groups';
import { canvasBoard, layoutColumns } from '../../board/layout';
import type { UploadFile } from '../../media/uploads';
import type { ExampleImage } from '../../store/templateCatalog';
import type { TemplateChoice } from '../../store/templates';
import {
  ROOT_BOARD_ID,
  allBoards,
  boardOf,
  currentBoardId,
  switchBoard,
  type BoardAppearance,
  type BoardView,
  type Id,
  type IdMap,
  type WorkspaceDocument,
} from '../../model/document';
import { CommandReducer, type Command } from '../../model/reducer';

export const UNTITLED_BOARD_NAME = 'Untitled board';
export const SAVING_REFUSAL = 'The workspace is saving. Try again in a moment.';
export const PREPARE_FAILED = 'Could not prepare this board. Try again.';
export const SAVE_FAILED = 'Could not save the new board. Try again.';
export const BUILD_FAILED_LOG = 'Could not build the new board';
export const BOARD_CREATION_FAILED = 'Board creation failed';
export const EXAMPLE_IMAGE_UNAVAILABLE = 'An example image was unavailable.';
export const EXAMPLE_IMAGE_MISMATCH = 'An example image did not match its template.';
const EXAMPLE_IMAGE_TYPE = 'image/jpeg';

/** Where a new top-level board opens its camera. */
export const NEW_BOARD_CAMERA: BoardView = { x: 35, y: 55, zoom: 0.78 };
const NESTED_BOARD_SIZE = { w: 315, h: 175 } as const;

/** What a builder answers: the candidate document, the board to open with its trail, and the cameras of new boards. */
export interface BuiltBoard {
  readonly candidate: WorkspaceDocument;
  readonly id: Id;
  readonly path: readonly Id[];
  readonly initialViews: IdMap<BoardView>;
}

export type BoardBuilder = (document: WorkspaceDocument) => Promise<BuiltBoard>;

/**
 * A top-level board with a name. A new workspace's empty root board becomes
 * the first board; after that each board is the root of a project of its own.
 */
export function topLevelBoardBuilder(name: string, appearance: BoardAppearance, newId: () => Id): BoardBuilder {
  return async (document) => {
    let id: Id;
    let candidate: WorkspaceDocument;
    if (!isBoardAvailable(document, ROOT_BOARD_ID)) {
      id = ROOT_BOARD_ID;
      const onRoot = switchBoard(document, ROOT_BOARD_ID);
      const renamed = CommandReducer(onRoot, { type: 'renameBoard', title: name });
      const styled = CommandReducer(renamed, { type: 'setBoardAppearance', appearance });
      candidate = styled === onRoot ? document : switchBoard(styled, currentBoardId(document));
    } else {
      id = newId();
      candidate = CommandReducer(document, { type: 'addProject', appearance, project: { id: newId(), title: name, rootBoardId: id } });
    }
    if (candidate === document) throw new Error(BOARD_CREATION_FAILED);
    return { candidate, id, path: [id], initialViews: { [id]: NEW_BOARD_CAMERA } };
  };
}

/** The command for a nested board whose card goes at the point on the shown board. */
export function nestedBoardCommand(
  name: string,
  point: Point,
  appearance: BoardAppearance,
  newId: () => Id,
  sectionId: Id | undefined,
): { readonly command: Command; readonly boardId: Id } {
  const boardId = newId();
  const materialId = newId();
  return {
    boardId,
    command: {
      type: 'addBoard',
      appearance,
      boardId,
      ...(sectionId === undefined ? {} : { sectionId }),
      object: { id: materialId, kind: 'board', title: name, body: '', role: 'Nested board' },
      placement: { id: `p-${materialId}`, objectId: materialId, ...point, ...NESTED_BOARD_SIZE, rotation: 0 },
    },
  };
}

/** The name a submitted dialog creates: trimmed, "Untitled board" for a blank nested one, none for a blank top-level one. */
export function submittedBoardName(typed: string, nested: boolean): string | undefined {
  const trimmed = typed.trim();
  if (trimmed !== '') return trimmed;
  return nested ? UNTITLED_BOARD_NAME : undefined;
}

/** The document stored for a new board: the candidate showing the new board, with the cameras and trail it opens with. */
export function keptDocument(
  built: BuiltBoard,
  persistedCameras: IdMap<BoardView>,
): WorkspaceDocument {
  const shown = switchBoard(built.candidate, built.id);
  return {
    ...shown,
    boardViews: { ...persistedCameras, ...built.initialViews },
    boardTrail: [...built.path],
    lastScreen: 'board',
  };
}

/** Where a board made from a template goes: a new project, or nested in a board through a card at a point. */
export interface TemplateTarget {
  readonly parent?: { readonly boardId: Id; readonly point: Point };
  /** The trail of the parent board, which the nested board's extends. */
  readonly trail: readonly Id[];
}

/** Stores an example image in the media library; absent outside the desktop shell, where images stay inline. */
export type ExampleImageStore = (file: UploadFile) => Promise<{ readonly hash: string }>;

function dataUrlBytes(dataUrl: string): Uint8Array {
  const text = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  return Uint8Array.from(text, (char) => char.charCodeAt(0));
}

function jpegFile(name: string, bytes: Uint8Array): UploadFile {
  const blob = new Blob([bytes as BlobPart], { type: EXAMPLE_IMAGE_TYPE });
  return { name, size: blob.size, arrayBuffer: () => blob.arrayBuffer(), slice: (start, end) => blob.slice(start, end, EXAMPLE_IMAGE_TYPE) };
}

/**
 * The example images a template needs: stored once each as originals whose
 * hash must be the template's, or, without a media library, handed back to
 * be kept inline.
 */
export async function prepareExampleImages(
  images: readonly ExampleImage[],
  carried: ReadonlyMap<string, string>,
  store: ExampleImageStore | undefined,
): Promise<ReadonlyMap<string, string> | undefined> {
  const inline = new Map<string, string>();
  for (const image of images) {
    const dataUrl = carried.get(image.hash);
    if (dataUrl === undefined) throw new Error(EXAMPLE_IMAGE_UNAVAILABLE);
    if (store === undefined) {
      inline.set(image.hash, dataUrl);
      continue;
    }
    const stored = await store(jpegFile(image.filename, dataUrlBytes(dataUrl)));
    if (stored.hash !== image.hash) throw new Error(EXAMPLE_IMAGE_MISMATCH);
  }
  return store === undefined ? inline : undefined;
}

/** Boards in the new document that the old one did not have. */
function newBoardIds(before: WorkspaceDocument, after: WorkspaceDocument): Id[] {
  return allBoards(after)
    .map(([id]) => id)
    .filter((id) => boardOf(before, id) === undefined);
}

/** A board from a template: each new board styled by default unless it has its own look, and opened fitted. */
export function templateBoardBuilder(
  choice: TemplateChoice,
  target: TemplateTarget,
  appearance: BoardAppearance,
  canvas: { readonly width: number; readonly height: number },
  newId: () => Id,
  storeImage?: ExampleImageStore,
): BoardBuilder {
  return async (document) => {
    // The catalogue, with its example images, is loaded by the first board made from it.
    const [{ EXAMPLE_IMAGE_URLS }, { instantiateTemplate, templateExampleMedia }] = await Promise.all([
      import('../../store/templateCatalog'),
      import('../../store/templates'),
    ]);
    const images = choice.contentMode === 'example' ? templateExampleMedia(choice.id, choice.version) : [];
    const inlineMedia = await prepareExampleImages(images, EXAMPLE_IMAGE_URLS, storeImage);
    const made = instantiateTemplate(
      document,
      {
        ...choice,
        ...(target.parent === undefined ? {} : { parent: target.parent.boardId, point: target.parent.point }),
        ...(inlineMedia === undefined ? {} : { inlineMedia }),
      },
      newId,
    );
    const path = target.parent === undefined ? [made.entry] : [...target.trail, made.entry];
    if (!made.created) return { candidate: document, id: made.entry, path, initialViews: {} };
    let candidate = made.doc;
    const initialViews: Record<Id, BoardView> = {};
    for (const boardId of newBoardIds(document, made.doc)) {
      const board = boardOf(candidate, boardId);
      if (board === undefined) continue;
      if (validAppearance(board.appearance) === undefined) candidate = withBoardAppearance(candidate, boardId, appearance);
      initialViews[boardId] = fittedCamera(candidate, boardId, canvas);
    }
    return { candidate, id: made.entry, path, initialViews };
  };
}

/**
 * The camera that shows the whole board as it is drawn: cards laid out in
 * their columns, stacks folded, turned cards by their turned bounds.
 */
function fittedCamera(document: WorkspaceDocument, boardId: Id, canvas: { readonly width: number; readonly height: number }): BoardView {
  const board = canvasBoard(document, boardId);
  if (board === undefined) return fitCamera([], canvas.width, canvas.height);
  const laidOut = layoutColumns(board);
  const items = [...visiblePlacements(laidOut), ...(laidOut.sections ?? []).map((section) => ({ ...section, rotation: 0 }))];
  return fitCamera(items, canvas.width, canvas.height);
}

/** The document with a board's appearance set, whether or not the board is current. */
function withBoardAppearance(document: WorkspaceDocument, boardId: Id, appearance: BoardAppearance): WorkspaceDocument {
  if (boardId === currentBoardId(document)) return { ...document, appearance };
  const board = boardOf(document, boardId);
  if (board === undefined) return document;
  return { ...document, boards: { ...document.boards, [boardId]: { ...board, appearance } } };
}
