// The studio's main area for the route shown: the boards overview, one board,
// the Inbox or the Library, or the page that says the route shows nothing.

import { isBoardAvailable, screenRoute, validTrail } from '../../board/navigation';
import type { BoardView, Id, WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import type { SearchFunction } from '../../store/search/useSearchPages';
import { OverviewScreen } from '../../shell/frame/Screens';
import '../../shell/frame/frame.css';
import { BoardPage } from './BoardPage';
import { MaterialListPage } from './MaterialListPage';
import { StudioLink } from './StudioChrome';
import type { StudioRoute } from './studioRoutes';

export const BOARD_UNAVAILABLE = 'This board is unavailable';
export const PAGE_NOT_FOUND = 'Page not found';
export const WORKSPACE_UNAVAILABLE = 'Workspace unavailable';
export const OPENING_WORKSPACE = 'Opening workspace…';

export const boardAddress = (id: Id): string => screenRoute({ kind: 'board', id, path: [] });

export interface StudioMainProps {
  readonly document: WorkspaceDocument;
  readonly revision: number;
  readonly route: StudioRoute;
  readonly recentBoards: readonly Id[];
  readonly listQuery: string;
  readonly onListQuery: (query: string) => void;
  readonly search: SearchFunction;
  readonly camera: (boardId: Id) => BoardView | undefined;
  readonly onCameraRest: (boardId: Id, view: BoardView) => void;
  readonly mediaUrl: (hash: string) => string | null;
  readonly onGo: (route: StudioRoute) => void;
  /** Opens a board from the overview, or from a card on `fromBoard`. */
  readonly onOpenBoard: (id: Id, fromBoard?: Id) => void;
  readonly onOpenMaterial: (id: Id) => void;
  readonly onOpenListed: (id: Id) => void;
}

function NothingHere({ text, onGo }: { readonly text: string; readonly onGo: StudioMainProps['onGo'] }) {
  return (
    <main className="studio-main studio-nothing">
      <h2>{text}</h2>
      <StudioLink href="/boards" onGo={() => onGo({ kind: 'boards' })}>
        Back to Boards
      </StudioLink>
    </main>
  );
}

export function StudioMain(props: StudioMainProps) {
  const { document, route } = props;
  const tileImage = (material: Material): string | undefined => {
    const hash = material.posterHash ?? material.mediaHash;
    return (hash === undefined ? null : props.mediaUrl(hash)) ?? material.image;
  };
  switch (route.kind) {
    case 'boards':
      return <OverviewScreen document={document} recentBoards={props.recentBoards} menu={null} onOpenBoard={(id) => props.onOpenBoard(id)} image={tileImage} address={boardAddress} />;
    case 'board': {
      if (!isBoardAvailable(document, route.id)) return <NothingHere text={BOARD_UNAVAILABLE} onGo={props.onGo} />;
      return (
        <main className="studio-main">
          <BoardPage
            document={document}
            boardId={route.id}
            trail={validTrail(document, route.id, route.path)}
            camera={props.camera(route.id)}
            onCameraRest={(view) => props.onCameraRest(route.id, view)}
            address={boardAddress}
            onOpenPath={(id, path) => props.onGo({ kind: 'board', id, path })}
            onOpenBoard={(id) => props.onOpenBoard(id, route.id)}
            onOpenMaterial={props.onOpenMaterial}
            mediaUrl={props.mediaUrl}
          />
        </main>
      );
    }
    case 'inbox':
    case 'library':
      return (
        <main className="studio-main">
          <MaterialListPage
            key={route.kind}
            document={document}
            revision={props.revision}
            inbox={route.kind === 'inbox'}
            query={props.listQuery}
            onQuery={props.onListQuery}
            search={props.search}
            onOpen={props.onOpenListed}
          />
        </main>
      );
    case 'missing':
      return <NothingHere text={PAGE_NOT_FOUND} onGo={props.onGo} />;
  }
}

export function NoDocument({ unavailable, onRetry }: { readonly unavailable: boolean; readonly onRetry: () => void }) {
  return (
    <main className="studio-main studio-nothing">
      {unavailable ? (
        <>
          <p role="alert">{WORKSPACE_UNAVAILABLE}</p>
          <button type="button" className="studio-button" onClick={onRetry}>
            Try again
          </button>
        </>
      ) : (
        <p role="status">{OPENING_WORKSPACE}</p>
      )}
    </main>
  );
}
