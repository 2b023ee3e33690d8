// Board context menu items as board actions at the menu's point. Items that
// open dialogs, choose files or start recordings are the window's own.

import type { Point } from '../../board/geometry';
import { columnDropTarget } from '../../board/layout';
import {
  type ActionResult,
  addCard,
  addSection,
  addSwatchAt,
  type BoardActionContext,
  groupSelection,
  newNote,
  removeSelection,
  reusePlacement,
  stackPlacements,
} from './boardActions';
import type { MenuAction } from './menus';

export function contextMenuResult(action: MenuAction, context: BoardActionContext, point: Point): ActionResult | undefined {
  switch (action) {
    case 'addNote':
      return newNote(context, { kind: 'note', point });
    case 'addDocument':
      return newNote(context, { kind: 'document', point });
    case 'addSection':
      return addSection(context, point, 'section', context.selection.length > 0);
    case 'addChecklist':
      return addCard(context, 'checklist', point, columnDropTarget(context.document, [], point));
    case 'addSwatch':
      return addSwatchAt(context, point);
    case 'reuse':
      return reusePlacement(context);
    case 'stack':
      return stackPlacements(context, { ids: context.selection });
    case 'group':
      return groupSelection(context);
    case 'remove':
      return removeSelection(context);
    default:
      return undefined;
  }
}
