// The dialogs about the materials and cards of the workspace, drawn from the
// controllers in the order the window stacks them: a material's options, the
// Trash confirmation, the film outline, organizing and arranging cards,
// placing from the Inbox and the interaction guide.

import { boardOf, currentBoardId, ownMember, type WorkspaceDocument } from '../../model/document';
import type { MaterialActions } from './controller/materialActions';
import type { MaterialNavigation } from './controller/materialNavigation';
import type { OrganizeCards } from './controller/organizeCards';
import type { FrameDialogs, ScreenController } from './controller/screenController';
import { titleOrUntitled } from './materials/materialOpening';
import {
  ArrangeDialog,
  FilmOutlineDialog,
  InteractionGuide,
  MaterialOptions,
  OrganizeCardsDialog,
  PlaceFromInboxDialog,
  TrashConfirmation,
} from './onDemandViews';

export interface BoardDialogLayerProps {
  readonly document: WorkspaceDocument;
  readonly desktop: boolean;
  readonly dialogs: FrameDialogs;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly actions: MaterialActions;
  readonly organizer: OrganizeCards;
}

export function BoardDialogLayer({ document, desktop, dialogs, views, materials, actions, organizer }: BoardDialogLayerProps) {
  const optionsMaterial = dialogs.materialOptions === undefined ? undefined : ownMember(document.objects, dialogs.materialOptions);
  const arrangedPlacement = dialogs.arrange === undefined ? undefined : document.placements.find((each) => each.id === dialogs.arrange?.placementId);
  return (
    <>
      {dialogs.materialOptions === undefined ? null : (
        <MaterialOptions
          document={document}
          materialId={dialogs.materialOptions}
          onShowOnBoard={(boardId, placementId) => actions.showOnBoard(boardId, placementId)}
          onAddRelationship={() => {
            if (dialogs.materialOptions !== undefined) views.setDialog({ materialOptions: undefined, relationship: { kind: 'add', from: dialogs.materialOptions } });
          }}
          onEditRelationship={(id) => views.setDialog({ materialOptions: undefined, relationship: { kind: 'edit', id } })}
          {...(optionsMaterial === undefined || document.placements.some((placement) => placement.objectId === optionsMaterial.id)
            ? {}
            : { onAddToBoard: () => actions.addToBoard(optionsMaterial.id) })}
          {...(optionsMaterial === undefined || optionsMaterial.kind === 'board'
            ? {}
            : { onIndependentCopy: () => actions.independentCopy(optionsMaterial.id) })}
          onTrash={() => views.setDialog({ materialOptions: undefined, trashConfirmation: dialogs.materialOptions })}
          onClose={() => views.setDialog({ materialOptions: undefined })}
        />
      )}
      {dialogs.trashConfirmation === undefined ? null : (
        <TrashConfirmation
          document={document}
          materialId={dialogs.trashConfirmation}
          onConfirm={() => {
            if (dialogs.trashConfirmation !== undefined) actions.trashMaterial(dialogs.trashConfirmation);
          }}
          onClose={() => views.setDialog({ trashConfirmation: undefined })}
        />
      )}
      {dialogs.filmOutline === undefined ? null : (
        <FilmOutlineDialog
          titles={dialogs.filmOutline.map((id) => titleOrUntitled(ownMember(document.objects, id)?.title))}
          onCreate={(title) => {
            if (dialogs.filmOutline !== undefined) actions.createFilmOutline(title, dialogs.filmOutline);
          }}
          onClose={() => views.setDialog({ filmOutline: undefined })}
        />
      )}
      {dialogs.organizeCards === undefined || boardOf(document) === undefined ? null : (
        <OrganizeCardsDialog
          document={document}
          board={boardOf(document)!}
          selection={dialogs.organizeCards.selection}
          onToggle={(placementId) => organizer.toggle(placementId)}
          onLocate={(placement) => organizer.locate(placement.id)}
          onOpen={(materialId) => materials.openMaterial(materialId, 'read')}
          onArrange={(placementId) => views.setDialog({ arrange: { placementId, transferOnly: false } })}
          onSelectionAction={(action) => organizer.runSelectionAction(action)}
          onClose={() => organizer.close()}
        />
      )}
      {arrangedPlacement === undefined || dialogs.arrange === undefined ? null : (
        <ArrangeDialog
          key={arrangedPlacement.id}
          document={document}
          placement={arrangedPlacement}
          transferOnly={dialogs.arrange.transferOnly}
          onApply={(changes) => actions.applyArrange(arrangedPlacement.id, changes)}
          onMove={(boardId) => actions.movePlacementTo(arrangedPlacement.id, boardId)}
          onClose={() => views.setDialog({ arrange: undefined })}
        />
      )}
      {dialogs.placeFromInbox === undefined ? null : (
        <PlaceFromInboxDialog
          document={document}
          shownBoardId={currentBoardId(document)}
          onPlace={(boardId, sectionId) => {
            if (dialogs.placeFromInbox !== undefined) actions.placeFromInbox(dialogs.placeFromInbox, boardId, sectionId);
          }}
          onClose={() => views.setDialog({ placeFromInbox: undefined })}
        />
      )}
      {dialogs.interactionGuide === undefined ? null : (
        <InteractionGuide desktop={desktop} onClose={() => views.setDialog({ interactionGuide: undefined })} />
      )}
    </>
  );
}
