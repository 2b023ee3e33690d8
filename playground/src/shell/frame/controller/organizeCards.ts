// "Organize cards", without React: the outline of the shown board with its
// own selection, which the canvas follows. Its actions run on the live
// canvas as the board's own would, and the dialog then shows the selection
// the action left.

import { dissolveStack, groupSelection, locatePlacement, stackPlacements, ungroup } from '../../actions';
import type { Id } from '../../../model/document';
import type { BoardActionRunner } from '../BoardCanvasSeam';
import { selectionMaterials, selectionRelationshipTarget, type SelectionAction } from '../boardDialogs';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface OrganizeCardsHost {
  /** Runs a board action on the canvas as it is now; nothing runs while no board is drawn. */
  readonly runOnCanvas: BoardActionRunner;
  /** The canvas's selection, which the dialog opens with. */
  canvasSelection(): readonly Id[];
  focusCanvas(): void;
}

export class OrganizeCards {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: OrganizeCardsHost,
  ) {}

  private get selection(): readonly Id[] {
    return this.views.dialogs.organizeCards?.selection ?? [];
  }

  open(): void {
    this.views.setDialog({ organizeCards: { selection: this.host.canvasSelection() } });
  }

  close(): void {
    this.views.setDialog({ organizeCards: undefined });
  }

  /** Adds a card to the selection, or takes it out; the canvas selects the same. */
  toggle(placementId: Id): void {
    this.workspace.endText();
    const chosen = this.selection;
    const selection = chosen.includes(placementId) ? chosen.filter((id) => id !== placementId) : [...chosen, placementId];
    this.views.setDialog({ organizeCards: { selection } });
    this.views.requestSelection({ selection });
  }

  /** Closes the outline and shows the card on the board, with the focus on it. */
  locate(placementId: Id): void {
    this.close();
    this.runOnCanvas((context) => locatePlacement(context, placementId, true));
    this.host.focusCanvas();
  }

  runSelectionAction(action: SelectionAction): void {
    const current = this.workspace.document;
    const selection = this.selection;
    const first = current.placements.find((each) => each.id === selection[0]);
    if (action === 'stack') this.runOnCanvas((context) => stackPlacements({ ...context, selection }, { ids: selection }));
    else if (action === 'group') this.runOnCanvas((context) => groupSelection({ ...context, selection }));
    else if (action === 'ungroup' && first?.groupId !== undefined) this.runOnCanvas(() => ungroup(first.groupId!));
    else if (action === 'dissolve' && first?.stackId !== undefined) this.runOnCanvas(() => dissolveStack(first.stackId!));
    else if (action === 'relationship') {
      const target = selectionRelationshipTarget(current, selection);
      if (target !== undefined) this.views.setDialog({ relationship: target });
    } else if (action === 'filmOutline') this.views.setDialog({ filmOutline: selectionMaterials(current, selection) });
  }

  private runOnCanvas(build: Parameters<BoardActionRunner>[0]): void {
    const selection = this.host.runOnCanvas(build)?.selection;
    if (selection !== undefined && this.views.dialogs.organizeCards !== undefined) this.views.setDialog({ organizeCards: { selection } });
  }
}
