// Where the board canvas goes: the canvas with the frame's own "Add note".

import { BoardCanvas, type BoardCanvasProps } from '../../canvas/BoardCanvas';
import { newNote } from '../actions/boardActions';

export type BoardCanvasSeamProps = Omit<BoardCanvasProps, 'open'>;

const NO_STACKS: readonly string[] = [];

/** The new note the button adds: the board action N runs, centred in the window. */
function addNote(props: BoardCanvasSeamProps) {
  const { command } = newNote(
    {
      document: props.document,
      selection: [],
      expanded: NO_STACKS,
      camera: props.camera,
      canvas: { width: window.innerWidth, height: window.innerHeight },
      newId: () => crypto.randomUUID(),
    },
    { kind: 'note' },
  );
  if (command !== undefined) props.commitCommand(command);
}

export function BoardCanvasSeam(props: BoardCanvasSeamProps) {
  return (
    <div className="board-canvas-seam">
      <BoardCanvas {...props} />
      <button type="button" className="board-add-note" onClick={() => addNote(props)}>
        Add note
      </button>
    </div>
  );
}
