// One board's route: its title, the path of boards above it as links back,
// and the board itself, read-only.

import { useEffect, useRef } from 'react';
import { kUntitledBoardTitle, trailParents } from '../../board/navigation';
import { boardOf, type BoardView, type Id, type WorkspaceDocument } from '../../model/document';
import { BoardPathNav } from '../../canvas/BoardPath';
import { ReadOnlyBoard } from './ReadOnlyBoard';

export interface BoardPageProps {
  readonly document: WorkspaceDocument;
  readonly boardId: Id;
  /** The valid path from a root board down to this one. */
  readonly trail: readonly Id[];
  readonly camera: BoardView | undefined;
  readonly onCameraRest: (view: BoardView) => void;
  readonly address: (id: Id) => string;
  readonly onOpenPath: (id: Id, path: readonly Id[]) => void;
  readonly onOpenBoard: (id: Id) => void;
  readonly onOpenMaterial: (id: Id) => void;
  readonly mediaUrl: (hash: string) => string | null;
}

export function BoardPage(props: BoardPageProps) {
  const { document, boardId } = props;
  const headingRef = useRef<HTMLHeadingElement>(null);
  useEffect(() => headingRef.current?.focus(), [boardId]);
  const title = boardOf(document, boardId)?.boardTitle || kUntitledBoardTitle;
  return (
    <section className="studio-board" aria-label={title}>
      <div className="studio-board-heading">
        <BoardPathNav parents={trailParents(document, props.trail)} onOpen={props.onOpenPath} address={props.address} />
        <h1 ref={headingRef} tabIndex={-1}>
          {title}
        </h1>
      </div>
      <div className="studio-board-area">
        <ReadOnlyBoard
          document={document}
          boardId={boardId}
          camera={props.camera}
          onCameraRest={props.onCameraRest}
          mediaUrl={props.mediaUrl}
          onOpenMaterial={props.onOpenMaterial}
          onOpenBoard={props.onOpenBoard}
        />
      </div>
    </section>
  );
}
