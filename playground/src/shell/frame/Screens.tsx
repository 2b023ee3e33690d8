// The three screens of the workspace window: a board, the boards overview
// and the Inbox. They draw from what the frame hands them and change the
// workspace only through the frame's operations.

import { ChevronDown, Ellipsis, LayoutGrid, List, Shapes } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { isPlainLeftClick, kUntitledBoardTitle, trailParents } from '../../board/navigation';
import { overviewBoardIds, workspaceMaterials } from '../../board/overview';
import { boardOf, type Id, type WorkspaceDocument } from '../../model/document';
import { BoardNameField, BoardPathNav } from '../../canvas/BoardPath';
import { WorkspaceMark } from '../controls';
import { MaterialList } from './MaterialList';
import { StatusLineView } from './Notices';
import {
  InPageMenu,
  TITLE_MENU_LABEL,
  WORKSPACE_MENU_LABEL,
  titleMenuEntries,
  titleMenuPlacement,
  workspaceMenuPlacement,
  type MenuAction,
  type MenuEntry,
} from '../actions';
import { BoardThumbnail, type ImageFunction } from './overview/BoardThumbnail';
import { panelEntrance } from './overview/panelMotion';
import type { StatusLine } from './statusLine';

const ICON_SIZE_PX = 16;
const UNTITLED_MATERIAL = 'Untitled';
const NO_BOARDS_HERE = 'Create a board to start your studio.';
const NO_BOARDS_ELSEWHERE = 'Create a board in Dovanel for desktop and sync it to see it here.';

function boardName(document: WorkspaceDocument, id: Id): string {
  return boardOf(document, id)?.boardTitle || kUntitledBoardTitle;
}

/** The button "More board options" and the workspace menu below it; a press outside the menu closes it. */
export function WorkspaceMenuButton({
  entries,
  open,
  onToggle,
  onClose,
  onAction,
}: {
  readonly entries: readonly MenuEntry[];
  readonly open: boolean;
  readonly onToggle: () => void;
  readonly onClose: () => void;
  readonly onAction: (action: MenuAction) => void;
}) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const box = open ? buttonRef.current?.getBoundingClientRect() : undefined;
  return (
    <div className="workspace-menu-anchor" data-menu-anchor="">
      <button
        ref={buttonRef}
        type="button"
        className="workspace-menu-button"
        aria-label="More board options"
        aria-expanded={open}
        aria-haspopup="menu"
        onClick={onToggle}
      >
        <Ellipsis size={ICON_SIZE_PX} aria-hidden="true" />
      </button>
      {open ? (
        <InPageMenu
          label={WORKSPACE_MENU_LABEL}
          workspace
          entries={entries}
          placement={workspaceMenuPlacement(box ?? { left: 0, right: 0, bottom: 0 })}
          onAction={onAction}
          onClose={() => {
            onClose();
            buttonRef.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

/** The chevron "Board options" beside the board name and the board title menu below it. */
function BoardTitleMenu({ onNewNestedBoard, onOrganizeCards }: { readonly onNewNestedBoard: () => void; readonly onOrganizeCards?: () => void }) {
  const [open, setOpen] = useState(false);
  const chevronRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Element && event.target.closest('.board-title-menu-anchor') !== null)) setOpen(false);
    };
    window.addEventListener('pointerdown', onPointerDown, true);
    return () => window.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);
  const box = open ? chevronRef.current?.getBoundingClientRect() : undefined;
  return (
    <span className="board-title-menu-anchor">
      <button
        ref={chevronRef}
        type="button"
        className="board-title-chevron"
        aria-label={TITLE_MENU_LABEL}
        aria-expanded={open}
        aria-haspopup="menu"
        onClick={() => setOpen((shown) => !shown)}
      >
        <ChevronDown size={ICON_SIZE_PX} aria-hidden="true" />
      </button>
      {open ? (
        <InPageMenu
          label={TITLE_MENU_LABEL}
          entries={titleMenuEntries({ organizeCards: onOrganizeCards !== undefined })}
          placement={titleMenuPlacement(box ?? { left: 0, right: 0, bottom: 0 }, window.innerWidth)}
          onAction={(action) => {
            if (action === 'newNestedBoard') onNewNestedBoard();
            else if (action === 'organizeCards') onOrganizeCards?.();
          }}
          onClose={() => {
            setOpen(false);
            chevronRef.current?.focus();
          }}
        />
      ) : null}
    </span>
  );
}

export interface BoardScreenProps {
  readonly document: WorkspaceDocument;
  /** Offered from the title menu when the page asks for it. */
  readonly onOrganizeCards?: () => void;
  readonly boardTrail: readonly Id[];
  readonly statusLine: StatusLine;
  readonly menu: ReactNode;
  readonly boardsButtonRef: RefObject<HTMLButtonElement | null>;
  readonly desktop: boolean;
  readonly onShowBoards: () => void;
  readonly onNewNestedBoard: () => void;
  readonly onRename: (title: string) => void;
  readonly onOpenTrail: (id: Id, path: readonly Id[]) => void;
  /** The board canvas, or its stand-in. */
  readonly canvas: ReactNode;
  /** The board appearance popover while it is open. */
  readonly appearancePanel?: ReactNode;
  /** Opens "Board controls". */
  readonly onInteractionGuide?: () => void;
  /** The list of the workspace's materials shows in place of the canvas. */
  readonly listView: boolean;
  readonly onListView: (shown: boolean) => void;
  /** Opens a material of the list view for reading. */
  readonly onReadMaterial: (materialId: Id) => void;
  /** A placement tool is armed. */
  readonly placing: boolean;
}

function FirstCardHint({ desktop }: { readonly desktop: boolean }) {
  return (
    <p id="first-card-hint" className="first-card-hint">
      <span className="first-card-keyboard">
        {`Drop ${desktop ? 'a file' : 'an image'} or press `}
        <kbd>N</kbd>
        {' to add a note.'}
      </span>
      <span className="first-card-touch">Add your first card from the toolbar.</span>
    </p>
  );
}

export function BoardScreen(props: BoardScreenProps) {
  const { document, boardTrail } = props;
  const board = boardOf(document);
  const isEmpty = (board?.placements.length ?? 0) === 0 && (board?.sections?.length ?? 0) === 0;
  const parents = trailParents(document, boardTrail);
  return (
    <main className="main-shell">
      <header className="board-top">
        <div className="board-navigation floating-surface">
          <button type="button" className="show-boards" ref={props.boardsButtonRef} onClick={props.onShowBoards}>
            <LayoutGrid size={ICON_SIZE_PX} aria-hidden="true" />
            Boards
          </button>
          <BoardNameField title={board?.boardTitle ?? ''} onRename={props.onRename} />
          <BoardTitleMenu onNewNestedBoard={props.onNewNestedBoard} {...(props.onOrganizeCards === undefined ? {} : { onOrganizeCards: props.onOrganizeCards })} />
          <BoardPathNav parents={parents} onOpen={props.onOpenTrail} />
        </div>
        <div className="board-actions floating-surface">
          <StatusLineView line={props.statusLine} />
          {props.onInteractionGuide === undefined ? null : (
            <button type="button" className="interaction-guide-button" onClick={props.onInteractionGuide}>
              Interaction guide
            </button>
          )}
          {props.menu}
        </div>
        {props.appearancePanel}
      </header>
      <div
        className={props.placing && !props.listView ? 'stage placing' : 'stage'}
        role="region"
        aria-label="Canvas workspace"
        tabIndex={0}
        aria-describedby={isEmpty && !props.listView && !props.placing ? 'first-card-hint' : undefined}
      >
        {isEmpty && !props.listView && !props.placing ? <FirstCardHint desktop={props.desktop} /> : null}
        {props.listView ? <MaterialList document={document} onOpen={props.onReadMaterial} /> : props.canvas}
      </div>
      <button type="button" className="mobile-view floating-surface" onClick={() => props.onListView(!props.listView)}>
        {props.listView ? <Shapes size={ICON_SIZE_PX} aria-hidden="true" /> : <List size={ICON_SIZE_PX} aria-hidden="true" />}
        {props.listView ? 'View canvas' : 'View list'}
      </button>
    </main>
  );
}

export interface OverviewScreenProps {
  readonly document: WorkspaceDocument;
  readonly recentBoards: readonly Id[];
  /** The search and templates buttons and the "More board options" menu. */
  readonly menu: ReactNode;
  readonly onOpenBoard: (id: Id) => void;
  /** Absent where boards cannot be made, which changes what an empty overview says. */
  readonly onCreateBoard?: () => void;
  readonly image?: ImageFunction;
  /** Makes each tile a link to this address, for pages that live at addresses of their own. */
  readonly address?: (id: Id) => string;
}

function BoardTile({
  document,
  id,
  image,
  address,
  onOpen,
}: {
  readonly document: WorkspaceDocument;
  readonly id: Id;
  readonly image: ImageFunction | undefined;
  readonly address: ((id: Id) => string) | undefined;
  readonly onOpen: (id: Id) => void;
}) {
  const content = (
    <>
      <BoardThumbnail document={document} boardId={id} image={image} />
      <span className="board-tile-name">{boardName(document, id)}</span>
    </>
  );
  if (address === undefined) {
    return (
      <button type="button" className="board-tile" onClick={() => onOpen(id)}>
        {content}
      </button>
    );
  }
  return (
    <a
      className="board-tile"
      href={address(id)}
      onClick={(event) => {
        if (!isPlainLeftClick(event)) return;
        event.preventDefault();
        onOpen(id);
      }}
    >
      {content}
    </a>
  );
}

export function OverviewScreen({ document, recentBoards, menu, onOpenBoard, onCreateBoard, image, address }: OverviewScreenProps) {
  const headingRef = useRef<HTMLHeadingElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    headingRef.current?.focus();
    if (contentRef.current !== null) panelEntrance(contentRef.current, 'page');
  }, []);
  const tiles = overviewBoardIds(document, recentBoards);
  return (
    <main className="local-studio-screen">
      <section className="boards-overview" aria-label="Boards">
        <div ref={contentRef} className="boards-overview-content">
          <div className="boards-overview-heading">
            <WorkspaceMark />
            <h1 ref={headingRef} tabIndex={-1}>
              Boards
            </h1>
            {menu}
            {onCreateBoard === undefined ? null : (
              <button type="button" className="boards-overview-new" onClick={onCreateBoard}>
                New board
              </button>
            )}
          </div>
          {tiles.length === 0 ? (
            <div className="boards-overview-empty">
              <p>No boards yet</p>
              <p>{onCreateBoard === undefined ? NO_BOARDS_ELSEWHERE : NO_BOARDS_HERE}</p>
            </div>
          ) : (
            <div className="boards-overview-tiles">
              {tiles.map((id) => (
                <BoardTile key={id} document={document} id={id} image={image} address={address} onOpen={onOpenBoard} />
              ))}
            </div>
          )}
        </div>
      </section>
    </main>
  );
}

export interface InboxScreenProps {
  readonly document: WorkspaceDocument;
  readonly desktop: boolean;
  readonly menu: ReactNode;
  readonly onShowBoards: () => void;
  readonly onQuickCapture: () => void;
  readonly onOpenMaterial?: (materialId: Id) => void;
  /** Opens "Place from Inbox" for the material. */
  readonly onPlace?: (materialId: Id) => void;
}

export function InboxScreen({ document, desktop, menu, onShowBoards, onQuickCapture, onOpenMaterial, onPlace }: InboxScreenProps) {
  const materials = workspaceMaterials(document, true);
  return (
    <main className="local-studio-screen">
      <section className="local-inbox" aria-label="Inbox">
        <header className="inbox-header">
          <button type="button" className="show-boards" onClick={onShowBoards}>
            <LayoutGrid size={ICON_SIZE_PX} aria-hidden="true" />
            Boards
          </button>
          {menu}
        </header>
        <h1>Inbox</h1>
        <p>Captured notes, links, and files wait here until you place them on a board.</p>
        {desktop ? (
          <button type="button" onClick={onQuickCapture}>
            Quick Capture
          </button>
        ) : null}
        {materials.length === 0 ? (
          <p>Inbox is empty.</p>
        ) : (
          <ul className="inbox-list">
            {materials.map((material) => {
              const title = material.title || UNTITLED_MATERIAL;
              return (
                <li key={material.id}>
                  {onOpenMaterial === undefined ? (
                    title
                  ) : (
                    <button type="button" onClick={() => onOpenMaterial(material.id)}>
                      {title}
                    </button>
                  )}
                  {onPlace === undefined ? null : (
                    <button type="button" aria-label={`Place ${title} on a board`} onClick={() => onPlace(material.id)}>
                      Place…
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </main>
  );
}
