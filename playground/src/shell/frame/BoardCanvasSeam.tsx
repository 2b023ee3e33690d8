// Where the board canvas goes. Until the drawing engines take this place, the
// board's cards are shown as a plain list: a note can be added, written in
// and removed, through the same frame operations the engines will use.

import { boardOf, ownMember, type BoardView, type Id, type WorkspaceDocument } from '../../model/document';
import type { Command } from '../../model/reducer';
import type { Material } from '../../model/material';

const NOTE_WIDTH = 300;
const NOTE_HEIGHT = 240;
const NOTE_OFFSET = { x: -150, y: -100 } as const;
const NOTE_ROLE = 'Personal note';
const NOTE_TONE = 'cream';
const UNTITLED_CARD = 'Untitled';

export interface BoardCanvasProps {
  readonly document: WorkspaceDocument;
  readonly camera: BoardView;
  readonly commitCommand: (command: Command) => void;
  readonly beginText: (materialId: Id, placementId?: Id) => void;
  readonly draftText: (materialId: Id, fields: Partial<Material>) => void;
  readonly endText: () => void;
}

function viewCentre(camera: BoardView): { x: number; y: number } {
  return {
    x: (window.innerWidth / 2 - camera.x) / camera.zoom,
    y: (window.innerHeight / 2 - camera.y) / camera.zoom,
  };
}

function newNoteCommand(camera: BoardView): Command {
  const id = crypto.randomUUID();
  const centre = viewCentre(camera);
  return {
    type: 'add',
    object: { id, kind: 'note', title: '', body: '', role: NOTE_ROLE, tone: NOTE_TONE },
    placement: {
      id: `p-${id}`,
      objectId: id,
      x: Math.round(centre.x + NOTE_OFFSET.x),
      y: Math.round(centre.y + NOTE_OFFSET.y),
      w: NOTE_WIDTH,
      h: NOTE_HEIGHT,
      rotation: 0,
    },
  };
}

function isWritable(material: Material): boolean {
  return material.kind === 'note' || material.kind === 'document';
}

export function BoardCanvasSeam({ document, camera, commitCommand, beginText, draftText, endText }: BoardCanvasProps) {
  const placements = (boardOf(document)?.placements ?? []).filter(
    (placement) =>
      ownMember(document.objects, placement.objectId) !== undefined &&
      ownMember(document.trash, placement.objectId) === undefined,
  );
  return (
    <div className="board-canvas-seam">
      <ul className="board-card-list" aria-label="Cards on this board">
        {placements.map((placement) => {
          const material = ownMember(document.objects, placement.objectId) as Material;
          const title = material.title || UNTITLED_CARD;
          return (
            <li key={placement.id} className="board-card" data-placement={placement.id} data-kind={material.kind}>
              {isWritable(material) ? (
                <textarea
                  aria-label={`Text of ${title}`}
                  value={material.body}
                  onFocus={() => beginText(material.id, placement.id)}
                  onChange={(event) => draftText(material.id, { body: event.target.value })}
                  onBlur={endText}
                />
              ) : (
                <span className="board-card-title">{title}</span>
              )}
              <button type="button" aria-label={`Remove ${title}`} onClick={() => commitCommand({ type: 'remove', ids: [placement.id] })}>
                Remove
              </button>
            </li>
          );
        })}
      </ul>
      <button type="button" className="board-add-note" onClick={() => commitCommand(newNoteCommand(camera))}>
        Add note
      </button>
    </div>
  );
}
