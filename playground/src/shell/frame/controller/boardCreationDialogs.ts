// The "New board" and "Templates" dialogs of the workspace window, without
// React: where a nested board's card goes, which section it joins, what a
// submitted name or a chosen template makes, and the way between the two
// dialogs that keeps the place a nested board was asked for.

import { toWorld } from '../../../board/camera';
import type { Point } from '../../../board/geometry';
import { currentBoardId, type BoardAppearance, type Id } from '../../../model/document';
import type { TemplateChoice } from '../../../store/TemplateGallery';
import { templateBoardBuilder, topLevelBoardBuilder, type ExampleImageStore } from '../boardCreation';
import type { BoardCreationFlow } from './boardCreationFlow';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

/** Half a nested board's card, so one made from the title menu sits in the middle of the view. */
const NESTED_CARD_HALF = { w: 157, h: 87 } as const;

interface Size {
  readonly width: number;
  readonly height: number;
}

export interface BoardDialogsHost {
  /** The look a new board takes: the user's defaults in the system's light or dark mode. */
  appearance(): BoardAppearance;
  windowSize(): Size;
  /** What a template lays its cards out in. */
  canvasSize(): Size;
  /** The section selected on the board shown, which a nested board joins. */
  selectedSection(): Id | undefined;
  /** Where a template's example images are stored; the page keeps them inline without it. */
  readonly storeImage: ExampleImageStore | undefined;
  newId(): Id;
}

export class BoardCreationDialogs {
  constructor(
    private readonly creation: BoardCreationFlow,
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: BoardDialogsHost,
  ) {}

  /** The "New board" dialog, for a board nested at `nestedAt` when given. */
  openNewBoard(nestedAt?: Point): void {
    this.creation.clearError();
    const sectionId = this.host.selectedSection();
    this.views.setDialog({ newBoard: nestedAt === undefined ? {} : { nestedAt, ...(sectionId === undefined ? {} : { sectionId }) } });
  }

  /** A nested board from the title menu, its card in the middle of the view. */
  openNestedInView(): void {
    const window = this.host.windowSize();
    const centre = toWorld({ x: window.width / 2, y: window.height / 2 }, this.views.camera.get());
    this.openNewBoard({ x: centre.x - NESTED_CARD_HALF.w, y: centre.y - NESTED_CARD_HALF.h });
  }

  submitNewBoard(name: string): void {
    const asked = this.views.dialogs.newBoard;
    if (asked?.nestedAt !== undefined) {
      this.creation.createNested(name, asked.nestedAt, asked.sectionId, this.host.appearance());
      return;
    }
    void this.creation.create(topLevelBoardBuilder(name, this.host.appearance(), () => this.host.newId()));
  }

  /** From "New board" to "Templates", for the same place. */
  useTemplate(): void {
    const nestedAt = this.views.dialogs.newBoard?.nestedAt;
    this.creation.clearError();
    this.views.setDialog({ newBoard: undefined, templates: nestedAt === undefined ? {} : { nestedAt } });
  }

  clearError(): void {
    this.creation.clearError();
  }

  closeNewBoard(): void {
    this.creation.clearError();
    this.views.setDialog({ newBoard: undefined });
  }

  createFromTemplate(choice: TemplateChoice): void {
    const nestedAt = this.views.dialogs.templates?.nestedAt;
    const boardId = currentBoardId(this.workspace.document);
    const target = nestedAt === undefined ? { trail: [] } : { parent: { boardId, point: nestedAt }, trail: this.views.boardTrail };
    const { host } = this;
    void this.creation.create(templateBoardBuilder(choice, target, host.appearance(), host.canvasSize(), () => host.newId(), host.storeImage));
  }
}
