// What the material and board dialogs do once confirmed, without React:
// showing a placement on its board, arranging and moving placements, placing
// from the Inbox, relationships, the Trash, film outlines, adding a library
// material to the board and independent copies. Each runs through the commit
// path and closes its dialog only once the document took the change.

import { locateCamera, toWorld } from '../../../board/camera';
import { NEW_CARD_SIZES } from '../../../board/cards';
import type { Point } from '../../../board/geometry';
import { isBoardAvailable } from '../../../board/navigation';
import { boardOf, boardPathFrom, currentBoardId, ownMember, type Id } from '../../../model/document';
import type { Command } from '../../../model/reducer';
import {
  DESTINATION_UNAVAILABLE,
  MOVED_FROM_INBOX,
  PLACEMENT_MOVED,
  PLACEMENT_NOT_MOVED,
  PLACEMENT_UPDATED,
  inboxPlacement,
  type Geometry,
} from '../boardDialogs';
import { FILM_OUTLINE_GAP, FILM_OUTLINE_ROLE, filmOutlineBody } from '../materials/filmOutline';
import { shownMaterialId } from '../materials/materialViews';
import { RELATIONSHIP_SAVED } from '../materials/relationshipForm';
import type { MaterialNavigation } from './materialNavigation';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

const TRASHED_ANNOUNCEMENT = 'Object moved to Trash';
const COPY_ANNOUNCEMENT = 'Independent copy created';
const CREATE_BOARD_FIRST = 'Create a board before placing this material.';
const RESTORED_ANNOUNCEMENT = 'Object restored to the library and its boards';
/** A copy's card sits this far right of and below the original's. */
const COPY_OFFSET = 34;
/** Half a placed material's card, so it lands in the middle of the view. */
const PLACED_MATERIAL_HALF = { w: 150, h: 110 } as const;

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface MaterialActionsHost {
  /** The window's inner size. */
  windowSize(): Size;
  /** The size of the area the board is drawn in. */
  canvasSize(): Size;
  /** Puts the focus on the board once it is drawn. */
  focusCanvas(): void;
  newId(): Id;
  /** The time a material goes to the Trash. */
  now(): string;
  announce(text: string): void;
  showFileMessage(text: string): void;
  /** The material left the Inbox, so its capture notice is done. */
  clearCaptureNotice(): void;
}

export class MaterialActions {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly materials: MaterialNavigation,
    private readonly host: MaterialActionsHost,
  ) {}

  /** Runs a command; answers whether the document took it. */
  private commit(command: Command, boardId?: Id): boolean {
    const before = this.workspace.document;
    this.workspace.commitCommand(command, boardId);
    return this.workspace.document !== before;
  }

  private windowCentre(): Point {
    const { width, height } = this.host.windowSize();
    return toWorld({ x: width / 2, y: height / 2 }, this.views.camera.get());
  }

  /** Opens the board holding the placement, selects it and brings it to the middle of the view. */
  showOnBoard(boardId: Id, placementId: Id, path?: readonly Id[]): void {
    this.workspace.endText();
    this.views.setDialog({ materialOptions: undefined });
    this.views.setMaterialView(undefined);
    this.views.setReferences([]);
    this.views.setListView(false);
    if (boardId !== currentBoardId(this.workspace.document) || this.views.shown.kind !== 'board') {
      if (!this.views.openBoard(boardId, path ?? boardPathFrom(this.workspace.document, boardId))) return;
    }
    const placement = boardOf(this.workspace.document)?.placements.find((each) => each.id === placementId);
    if (placement === undefined) return;
    const { width, height } = this.host.canvasSize();
    const centre = { x: placement.x + placement.w / 2, y: placement.y + placement.h / 2 };
    this.views.camera.set(locateCamera(centre, width, height));
    this.views.requestSelection({ selection: [placementId] });
    this.host.focusCanvas();
  }

  applyArrange(placementId: Id, changes: Partial<Geometry>): void {
    this.views.setDialog({ arrange: undefined });
    if (Object.keys(changes).length === 0) return;
    this.workspace.commitCommand({ type: 'geometry', changes: { [placementId]: changes } });
    this.host.announce(PLACEMENT_UPDATED);
  }

  movePlacementTo(placementId: Id, boardId: Id): void {
    if (!this.commit({ type: 'movePlacement', id: placementId, boardId })) {
      this.host.announce(PLACEMENT_NOT_MOVED);
      return;
    }
    this.views.setDialog({ arrange: undefined });
    this.showOnBoard(boardId, placementId, boardPathFrom(this.workspace.document, boardId, this.views.boardTrail[0]));
    this.host.announce(PLACEMENT_MOVED);
  }

  placeFromInbox(materialId: Id, boardId: Id, sectionId: Id | undefined): void {
    const before = this.workspace.document;
    const material = ownMember(before.objects, materialId);
    if (material === undefined || boardOf(before, boardId) === undefined) {
      this.host.showFileMessage(DESTINATION_UNAVAILABLE);
      return;
    }
    const placement = inboxPlacement(material, boardId, this.views.cameras, this.host.windowSize(), this.host.newId());
    if (!this.commit({ type: 'placeInbox', placement, ...(sectionId === undefined ? {} : { sectionId }) }, boardId)) {
      this.host.showFileMessage(DESTINATION_UNAVAILABLE);
      return;
    }
    this.views.setDialog({ placeFromInbox: undefined });
    this.host.clearCaptureNotice();
    this.views.openBoard(boardId, boardPathFrom(this.workspace.document, boardId));
    this.views.requestSelection({ selection: [placement.id] });
    this.host.announce(MOVED_FROM_INBOX);
  }

  saveRelationship(command: Command): boolean {
    if (!this.commit(command)) return false;
    this.views.setDialog({ relationship: undefined });
    this.host.announce(RELATIONSHIP_SAVED);
    return true;
  }

  removeRelationship(relationshipId: Id): void {
    this.workspace.commitCommand({ type: 'removeRelationship', id: relationshipId });
    this.views.setDialog({ relationship: undefined });
  }

  trashMaterial(materialId: Id): void {
    this.workspace.endText();
    if (!this.commit({ type: 'trashObject', id: materialId, at: this.host.now() })) return;
    this.views.setDialog({ materialOptions: undefined, trashConfirmation: undefined });
    const shownView = this.views.materialView;
    if (shownView?.kind === 'reader' || shownMaterialId(shownView) === materialId) this.views.setMaterialView(undefined);
    this.views.setReferences([]);
    this.views.requestSelection({ selection: [] });
    this.host.announce(TRASHED_ANNOUNCEMENT);
  }

  restoreMaterial(materialId: Id): void {
    if (this.commit({ type: 'restoreObject', id: materialId })) this.host.announce(RESTORED_ANNOUNCEMENT);
  }

  /** The outline goes beside the chosen cards on the shown board, else in the middle of the view. */
  createFilmOutline(title: string, materialIds: readonly Id[]): void {
    const current = this.workspace.document;
    const chosen = new Set(materialIds);
    const placed = current.placements.filter((placement) => chosen.has(placement.objectId));
    const point =
      placed.length > 0
        ? {
            x: Math.max(...placed.map((placement) => placement.x + placement.w)) + FILM_OUTLINE_GAP,
            y: Math.min(...placed.map((placement) => placement.y)),
          }
        : this.windowCentre();
    const id = this.host.newId();
    const added = this.commit({
      type: 'add',
      object: { id, kind: 'document', title, body: filmOutlineBody(current, materialIds), role: FILM_OUTLINE_ROLE },
      placement: { id: `p-${id}`, objectId: id, ...point, ...NEW_CARD_SIZES.filmOutline, rotation: 0 },
    });
    if (!added) return;
    this.views.setDialog({ filmOutline: undefined });
    this.views.requestSelection({ selection: [`p-${id}`] });
    this.materials.openMaterial(id);
  }

  /** Places a material from the library in the middle of the view on the shown board. */
  addToBoard(materialId: Id): void {
    this.workspace.endText();
    this.views.setDialog({ materialOptions: undefined });
    const current = this.workspace.document;
    if (!isBoardAvailable(current, currentBoardId(current))) {
      this.host.showFileMessage(CREATE_BOARD_FIRST);
      return;
    }
    const centre = this.windowCentre();
    const placement = {
      id: this.host.newId(),
      objectId: materialId,
      x: centre.x - PLACED_MATERIAL_HALF.w,
      y: centre.y - PLACED_MATERIAL_HALF.h,
      ...NEW_CARD_SIZES.placedMaterial,
      rotation: 0,
    };
    const inInbox = (current.inbox ?? []).includes(materialId);
    if (!this.commit({ type: inInbox ? 'placeInbox' : 'placeObject', placement })) return;
    this.views.setMaterialView(undefined);
    this.views.setReferences([]);
    this.views.setListView(false);
    if (this.views.shown.kind !== 'board') this.views.openBoard(currentBoardId(this.workspace.document), this.views.boardTrail);
    this.views.requestSelection({ selection: [placement.id] });
    this.host.focusCanvas();
  }

  /** A copy with its own content, placed beside the material's card on the shown board when it has one. */
  independentCopy(materialId: Id): void {
    this.workspace.endText();
    this.views.setDialog({ materialOptions: undefined });
    const source = this.workspace.document.placements.find((placement) => placement.objectId === materialId);
    const objectId = this.host.newId();
    const placement =
      source === undefined
        ? undefined
        : { ...source, id: this.host.newId(), objectId, x: source.x + COPY_OFFSET, y: source.y + COPY_OFFSET };
    this.workspace.commitCommand({ type: 'independentCopy', sourceId: materialId, objectId, ...(placement === undefined ? {} : { placement }) });
    if (ownMember(this.workspace.document.objects, objectId) === undefined) return;
    if (placement !== undefined) this.views.requestSelection({ selection: [placement.id] });
    this.materials.openReference(objectId, false);
    this.host.announce(COPY_ANNOUNCEMENT);
  }
}
