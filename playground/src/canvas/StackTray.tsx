// The contents of a stack, which the board shows only by its head: every
// member as a card that opens its material, each with a way out of the
// stack, and the stack dissolved as a whole.

import { showsPicture, toneOf } from '../board/cards';
import { ownMember, type Id, type Placement, type WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import { Dialog } from '../shell/controls';
import { LazyCardImage } from '../media/CardImage';

const EXCERPT_MAX_CHARS = 200;
const UNTITLED = 'Untitled';

export const kStackTrayTexts = {
  title: 'Stack contents',
  dissolve: 'Dissolve stack',
  remove: 'Remove from stack',
} as const;

/** The members of a stack in board order. */
export function stackMembers(document: WorkspaceDocument, stackId: Id): Placement[] {
  return document.placements.filter((placement) => placement.stackId === stackId);
}

/** The body as plain text for the tray: bold markers dropped, cut to its length. */
export function trayExcerpt(body: string | undefined): string {
  return (body ?? '').replaceAll('**', '').slice(0, EXCERPT_MAX_CHARS);
}

function titleOf(material: Material | undefined): string {
  return material?.title || UNTITLED;
}

export interface StackTrayProps {
  readonly document: WorkspaceDocument;
  readonly stackId: Id;
  readonly onOpen: (materialId: Id) => void;
  readonly onUnstack: (placementId: Id) => void;
  readonly onDissolve: () => void;
  readonly onClose: () => void;
}

export function StackTray({ document, stackId, onOpen, onUnstack, onDissolve, onClose }: StackTrayProps) {
  const members = stackMembers(document, stackId);
  return (
    <Dialog title={kStackTrayTexts.title} className="stack-tray" onClose={onClose}>
      <button type="button" className="stack-tray-dissolve" onClick={onDissolve}>
        {kStackTrayTexts.dissolve}
      </button>
      <ul className="stack-tray-list">
        {members.map((placement) => {
          const material = ownMember(document.objects, placement.objectId);
          const title = titleOf(material);
          const picture = material !== undefined && showsPicture(material);
          return (
            <li key={placement.id} className="stack-tray-item">
              <button
                type="button"
                className="stack-tray-card"
                data-tone={material === undefined ? undefined : toneOf(material)}
                aria-label={`Open ${title} from stack`}
                onClick={() => onOpen(placement.objectId)}
              >
                <strong>{title}</strong>
                {picture ? <LazyCardImage object={material} decorative /> : <span>{trayExcerpt(material?.body)}</span>}
              </button>
              <button type="button" aria-label={`Unstack ${title}`} onClick={() => onUnstack(placement.id)}>
                {kStackTrayTexts.remove}
              </button>
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}
