// Files brought onto the board, without React: dropped or chosen files and
// images, several dropped at once, and the file an empty card slot waits
// for. The desktop stores each original in the media library and places it;
// a page without one keeps images in the document itself. Each runs as one
// labelled long task, whose failure text the window shows.

import { importedCardSize } from '../../../board/cards';
import type { Point } from '../../../board/geometry';
import { boardOf, currentBoardId, ownMember, type Id } from '../../../model/document';
import type { ImageOrigin, Material, SourceRevision } from '../../../model/material';
import {
  IMAGE_ADDED_ANNOUNCEMENT,
  STORED_NOT_IMAGE_TEXT,
  droppedFileSpot,
  importDestination,
  importFailureMessage,
  pageImageCommand,
  pageImageRefusal,
  slotFileCheck,
  type ImportDestination,
} from '../../actions';
import type { StoredOriginal } from '../../uploads';
import type { WorkspaceController } from './workspaceController';

const ORIGINAL_ADDED = 'Original added to the board';
const DESTINATION_UNAVAILABLE = 'The original’s destination is unavailable. Saved to Inbox.';
const SAVED_TO_INBOX = 'Saved to Inbox';
const IMPORT_REFUSED = 'The file could not be placed.';
const ADD_IMAGE_TASK = 'Add image';
const IMPORT_SOURCE_FILE_TASK = 'Import source file';
const IMPORT_SOURCE_FILES_TASK = 'Import source files';
const ATTACH_FILE_TASK = 'Attach file';

export interface FileImportsHost {
  /** Whether a media library stores originals. */
  readonly desktop: boolean;
  runBusyTask(label: string, task: () => Promise<unknown>): Promise<void>;
  uploadOriginal(file: File): Promise<StoredOriginal>;
  /** Asks the user for a file to store; null when they cancel. */
  chooseOriginal(imagesOnly: boolean): Promise<StoredOriginal | null>;
  /** The material, and the source version when it has text, read from a stored original. */
  readMaterial(
    original: StoredOriginal & { readonly origin?: ImageOrigin },
    id: Id,
    revisionId: Id,
  ): Promise<{ readonly object: Material; readonly revision?: SourceRevision }>;
  /** Stores the preview of an image card's original; answers its hash. */
  makeImagePreview(file: File, originalHash: string): Promise<string | undefined>;
  readDataUrl(file: File): Promise<string>;
  newId(): Id;
  announce(text: string): void;
  showFileMessage(text: string): void;
  setCaptureNotice(text: string): void;
}

export class FileImports {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly host: FileImportsHost,
  ) {}

  /** Places a stored original at the destination; answers its placement when it landed on that board. */
  async importOriginalAt(stored: StoredOriginal, destination: ImportDestination, origin?: ImageOrigin): Promise<Id | undefined> {
    const id = this.host.newId();
    const original = { ...stored, ...(origin === undefined ? {} : { origin }) };
    const { object, revision } = await this.host.readMaterial(original, id, this.host.newId());
    const placement = { id: `p-${id}`, objectId: id, ...destination.point, ...importedCardSize(stored.mime), rotation: 0 };
    const before = this.workspace.document;
    this.workspace.commitCommand({
      type: 'commitCaptures',
      items: [
        {
          object,
          ...(revision === undefined ? {} : { revision }),
          destination: {
            boardId: destination.boardId,
            ...(destination.sectionId === undefined ? {} : { sectionId: destination.sectionId }),
            ...(destination.sectionIndex === undefined ? {} : { sectionIndex: destination.sectionIndex }),
          },
          placement,
        },
      ],
    });
    if (this.workspace.document === before) throw new Error(IMPORT_REFUSED);
    const onBoard = boardOf(this.workspace.document, destination.boardId)?.placements.some((each) => each.id === placement.id);
    if (onBoard === true) {
      this.host.announce(ORIGINAL_ADDED);
      return placement.id;
    }
    this.host.setCaptureNotice(SAVED_TO_INBOX);
    this.host.announce(DESTINATION_UNAVAILABLE);
    return undefined;
  }

  /** Stores a file and places it; an image whose stored type is no image is refused. */
  private async uploadAndImport(file: File, destination: ImportDestination, origin?: ImageOrigin): Promise<Id | undefined> {
    const stored = await this.host.uploadOriginal(file);
    if (file.type.startsWith('image/') && !stored.mime.startsWith('image/')) throw new Error(STORED_NOT_IMAGE_TEXT);
    return await this.importOriginalAt(stored, destination, origin);
  }

  /** An image kept in the page itself, where no media library exists. */
  private async addPageImage(file: File, destination: ImportDestination): Promise<Id | undefined> {
    const refusal = pageImageRefusal(file);
    if (refusal !== undefined) throw new Error(refusal);
    const dataUrl = await this.host.readDataUrl(file);
    const { command, placementId } = pageImageCommand(this.host.newId(), file, dataUrl, destination);
    this.workspace.commitCommand(command, destination.boardId);
    this.host.announce(IMAGE_ADDED_ANNOUNCEMENT);
    return currentBoardId(this.workspace.document) === destination.boardId ? placementId : undefined;
  }

  /** One file at a board point; answers its placement when it landed on the shown board. */
  async importFile(file: File, point: Point, origin?: ImageOrigin): Promise<Id | undefined> {
    const destination = importDestination(this.workspace.document, point);
    const desktop = this.host.desktop;
    let placed: Id | undefined;
    await this.host.runBusyTask(desktop ? IMPORT_SOURCE_FILE_TASK : ADD_IMAGE_TASK, async () => {
      placed = desktop ? await this.uploadAndImport(file, destination, origin) : await this.addPageImage(file, destination);
    });
    return placed;
  }

  /** Several dropped files, one after another; those that fail are named together at the end. */
  async importFiles(files: readonly File[], point: Point): Promise<void> {
    const failed: string[] = [];
    await this.host.runBusyTask(IMPORT_SOURCE_FILES_TASK, async () => {
      const first = importDestination(this.workspace.document, point);
      for (const [index, file] of files.entries()) {
        const spot = droppedFileSpot(point, index, first.sectionIndex);
        const destination = {
          ...first,
          point: spot.point,
          ...(spot.columnIndex === undefined ? {} : { sectionIndex: spot.columnIndex }),
        };
        try {
          await this.uploadAndImport(file, destination);
        } catch {
          failed.push(file.name);
        }
      }
    });
    const message = importFailureMessage(failed);
    if (message !== undefined) this.host.showFileMessage(message);
  }

  /** Asks for an original to store, an image or any file, and places it at the board point. */
  chooseAndImport(point: Point, imagesOnly: boolean): Promise<void> {
    const destination = importDestination(this.workspace.document, point);
    return this.host.runBusyTask(imagesOnly ? ADD_IMAGE_TASK : IMPORT_SOURCE_FILE_TASK, async () => {
      const stored = await this.host.chooseOriginal(imagesOnly);
      if (stored !== null) await this.importOriginalAt(stored, destination);
    });
  }

  /** Fills an empty card slot with a file; an image card takes images only. */
  attachToSlot(file: File, materialId: Id): Promise<void> {
    const desktop = this.host.desktop;
    return this.host.runBusyTask(ATTACH_FILE_TASK, async () => {
      const check = slotFileCheck(ownMember(this.workspace.document.objects, materialId), file, desktop);
      if (!check.accept) {
        if (check.message !== undefined) throw new Error(check.message);
        return;
      }
      if (!desktop) {
        this.workspace.commitCommand({ type: 'editCanvasObject', id: materialId, fields: { image: await this.host.readDataUrl(file) } });
        return;
      }
      const stored = await this.host.uploadOriginal(file);
      const imageCard = ownMember(this.workspace.document.objects, materialId)?.kind === 'image';
      const posterHash = imageCard ? await this.host.makeImagePreview(file, stored.hash) : undefined;
      const fields = { mediaHash: stored.hash, mediaType: stored.mime, filename: stored.filename, ...(posterHash === undefined ? {} : { posterHash }) };
      this.workspace.commitCommand({ type: 'editCanvasObject', id: materialId, fields });
    });
  }
}
