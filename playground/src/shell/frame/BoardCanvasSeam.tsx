// Where the board canvas goes: the canvas with the frame's own "Add note".

import { BoardCanvas, type BoardCanvasProps } from '../../canvas/BoardCanvas';
import type { BoardView } from '../../model/document';
import type { Command } from '../../model/reducer';

const NOTE_WIDTH = 300;
const NOTE_HEIGHT = 240;
const NOTE_OFFSET = { x: -150, y: -100 } as const;
const NOTE_ROLE = 'Personal note';
const NOTE_TONE = 'cream';

export type BoardCanvasSeamProps = Omit<BoardCanvasProps, 'open'>;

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

export function BoardCanvasSeam(props: BoardCanvasSeamProps) {
  return (
    <div className="board-canvas-seam">
      <BoardCanvas {...props} />
      <button type="button" className="board-add-note" onClick={() => props.commitCommand(newNoteCommand(props.camera))}>
        Add note
      </button>
    </div>
  );
}
