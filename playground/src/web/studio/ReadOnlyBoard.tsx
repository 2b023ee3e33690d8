// A board drawn read-only with the workspace window's canvas library: cards
// open their material or their board, the camera pans and zooms and is
// remembered per board, and nothing can be moved, connected or selected.

import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  Handle,
  Position,
  ReactFlow,
  ReactFlowProvider,
  type Edge as FlowEdge,
  type Node as FlowNode,
  type NodeProps,
  type Viewport,
} from '@xyflow/react';
import '@xyflow/react/dist/base.css';
import { useMemo, type CSSProperties } from 'react';
import { CARD_TONES, toneOf } from '../../board/cards';
import { kUntitledBoardTitle } from '../../board/navigation';
import { boardOf, type BoardView, type Id, type WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import { BoardSurface } from '../../canvas/BoardSurface';
import { BoardThumbnail } from '../../shell/frame/overview/BoardThumbnail';
import { FIT_PADDING, VIEW_MAX_ZOOM, VIEW_MIN_ZOOM } from './boardCameras';
import { PlainTextView } from './ReaderText';
import { DOT_COLOR, DOT_GAP, DOT_SIZE, LINE_WIDTH_PX, boardScene, type SceneCard, type SceneSection } from './boardScene';

export const EMPTY_BOARD = 'This board is empty.';
const UNTITLED_MATERIAL = 'Untitled material';
const UNTITLED = 'Untitled';
const SIDES = [Position.Left, Position.Right, Position.Top, Position.Bottom] as const;

export interface CardActions {
  readonly document: WorkspaceDocument;
  readonly mediaUrl: (hash: string) => string | null;
  readonly onOpenMaterial: (materialId: Id) => void;
  readonly onOpenBoard: (boardId: Id) => void;
}

type CardData = { readonly card: SceneCard; readonly actions: CardActions };
type SectionData = { readonly entry: SceneSection };
type CardNode = FlowNode<CardData, 'card'>;
type SectionNode = FlowNode<SectionData, 'section'>;

function Handles() {
  return (
    <>
      {SIDES.map((side) => (
        <Handle key={`s-${side}`} id={`s-${side}`} type="source" position={side} isConnectable={false} className="studio-handle" />
      ))}
      {SIDES.map((side) => (
        <Handle key={`t-${side}`} id={`t-${side}`} type="target" position={side} isConnectable={false} className="studio-handle" />
      ))}
    </>
  );
}

function Picture({ hash, fallback, mediaUrl }: { readonly hash: string | undefined; readonly fallback?: string | undefined; readonly mediaUrl: CardActions['mediaUrl'] }) {
  const source = (hash === undefined ? null : mediaUrl(hash)) ?? (fallback === undefined ? null : mediaUrl(fallback));
  return source === null ? null : <img className="studio-card-picture" src={source} alt="" loading="lazy" />;
}

function SlotText({ material }: { readonly material: Material }) {
  if (material.slot !== true) return null;
  const emptyImage = material.kind === 'image' && material.mediaHash === undefined && material.image === undefined;
  const emptyFile = material.kind === 'file' && material.mediaHash === undefined;
  return (
    <>
      {emptyImage ? <span className="studio-card-slot">Image slot</span> : null}
      {emptyFile ? <span className="studio-card-slot">Attachment slot</span> : null}
      {material.url === undefined ? null : <span className="studio-card-slot">{material.url}</span>}
    </>
  );
}

function CardContent({ material, actions }: { readonly material: Material; readonly actions: CardActions }) {
  if (material.targetBoardId !== undefined) {
    const title = boardOf(actions.document, material.targetBoardId)?.boardTitle || kUntitledBoardTitle;
    return (
      <>
        <span className="studio-card-title">{title}</span>
        <BoardThumbnail document={actions.document} boardId={material.targetBoardId} miniature image={() => undefined} />
      </>
    );
  }
  return (
    <>
      {material.kind === 'video' ? <Picture hash={material.posterHash} mediaUrl={actions.mediaUrl} /> : null}
      <span className="studio-card-title">{material.title || UNTITLED}</span>
      {material.kind === 'image' ? <Picture hash={material.posterHash} fallback={material.mediaHash} mediaUrl={actions.mediaUrl} /> : null}
      {material.body === '' ? null : (
        <span className="studio-card-body">
          <PlainTextView text={material.body} />
        </span>
      )}
      {material.kind === 'checklist' ? (
        <ul className="studio-card-checklist">
          {(material.items ?? []).map((item) => (
            <li key={item.id}>
              <input type="checkbox" checked={item.checked} readOnly disabled tabIndex={-1} aria-label={item.text} /> {item.text}
            </li>
          ))}
        </ul>
      ) : null}
      {material.kind === 'swatch' && material.color !== undefined ? <span className="studio-card-swatch" style={{ backgroundColor: material.color }} /> : null}
      <SlotText material={material} />
    </>
  );
}

function CardView({ data }: NodeProps<CardNode>) {
  const { card, actions } = data;
  const material = card.material;
  const label = material?.targetBoardId !== undefined ? boardOf(actions.document, material.targetBoardId)?.boardTitle || kUntitledBoardTitle : material?.title || UNTITLED_MATERIAL;
  const tone = material === undefined ? undefined : toneOf(material);
  const style: CSSProperties = {
    transform: card.placement.rotation === 0 ? undefined : `rotate(${card.placement.rotation}deg)`,
    backgroundColor: CARD_TONES.find((entry) => entry.id === tone)?.paper,
  };
  const open = () => {
    if (material === undefined) return;
    if (material.targetBoardId !== undefined) actions.onOpenBoard(material.targetBoardId);
    else actions.onOpenMaterial(material.id);
  };
  return (
    <>
      <Handles />
      <button type="button" className="studio-card" data-tone={tone} data-kind={material?.kind} aria-label={label} style={style} onClick={open}>
        {material === undefined ? null : <CardContent material={material} actions={actions} />}
      </button>
    </>
  );
}

function SectionView({ data }: NodeProps<SectionNode>) {
  const { section, column } = data.entry;
  return (
    <div className="studio-section" data-column={column ? '' : undefined} data-tone={section.tone}>
      <Handles />
      <span className="studio-section-title">{section.title}</span>
    </div>
  );
}

const NODE_TYPES = { card: CardView, section: SectionView };

function sideOf(side: string | undefined, fallback: Position): Position {
  return SIDES.find((position) => position === side) ?? fallback;
}

export interface ReadOnlyBoardProps extends Omit<CardActions, 'document'> {
  readonly document: WorkspaceDocument;
  readonly boardId: Id;
  /** The camera to open at; absent fits the board. */
  readonly camera: BoardView | undefined;
  readonly onCameraRest: (view: BoardView) => void;
}

function BoardFlow({ document, boardId, camera, onCameraRest, mediaUrl, onOpenMaterial, onOpenBoard }: ReadOnlyBoardProps) {
  const scene = useMemo(() => boardScene(document, boardId), [document, boardId]);
  const actions: CardActions = useMemo(() => ({ document, mediaUrl, onOpenMaterial, onOpenBoard }), [document, mediaUrl, onOpenMaterial, onOpenBoard]);
  const nodes = useMemo((): (CardNode | SectionNode)[] => {
    if (scene === undefined) return [];
    const sections = scene.sections.map(
      (entry, index): SectionNode => ({
        id: entry.section.id,
        type: 'section',
        position: { x: entry.section.x, y: entry.section.y },
        width: entry.section.w,
        height: entry.section.h,
        zIndex: index - scene.sections.length - 1,
        data: { entry },
      }),
    );
    const cards = scene.cards.map(
      (card): CardNode => ({
        id: card.placement.id,
        type: 'card',
        position: { x: card.placement.x, y: card.placement.y },
        width: card.placement.w,
        height: card.placement.h,
        data: { card, actions },
      }),
    );
    return [...sections, ...cards];
  }, [scene, actions]);
  const edges = useMemo((): FlowEdge[] => {
    if (scene === undefined) return [];
    const style = { stroke: scene.lineColor, strokeWidth: LINE_WIDTH_PX };
    return scene.edges.map((edge) => ({
      id: edge.id,
      source: edge.from,
      target: edge.to,
      sourceHandle: `s-${sideOf(edge.fromSide, Position.Right)}`,
      targetHandle: `t-${sideOf(edge.toSide, Position.Left)}`,
      label: edge.label === '' ? undefined : edge.label,
      style,
    }));
  }, [scene]);
  if (scene === undefined) return null;
  const remember = (_event: unknown, viewport: Viewport) => onCameraRest({ x: viewport.x, y: viewport.y, zoom: viewport.zoom });
  return (
    <div className="studio-board-canvas" data-dark-surface={scene.dark ? '' : undefined}>
      {scene.appearance === undefined ? null : <BoardSurface appearance={scene.appearance} />}
      <ReactFlow
        aria-label="Board canvas"
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        {...(camera === undefined ? { fitView: true, fitViewOptions: { padding: FIT_PADDING } } : { defaultViewport: camera })}
        minZoom={VIEW_MIN_ZOOM}
        maxZoom={VIEW_MAX_ZOOM}
        nodesDraggable={false}
        nodesConnectable={false}
        nodesFocusable={false}
        edgesFocusable={false}
        elementsSelectable={false}
        connectionMode={ConnectionMode.Loose}
        zoomOnDoubleClick={false}
        deleteKeyCode={null}
        selectionKeyCode={null}
        multiSelectionKeyCode={null}
        onMoveEnd={remember}
        proOptions={{ hideAttribution: true }}
      >
        {scene.appearance === undefined ? <Background variant={BackgroundVariant.Dots} gap={DOT_GAP} size={DOT_SIZE} color={DOT_COLOR} /> : null}
        <Controls showInteractive={false} />
      </ReactFlow>
      {scene.empty ? <p className="studio-board-empty">{EMPTY_BOARD}</p> : null}
    </div>
  );
}

export function ReadOnlyBoard(props: ReadOnlyBoardProps) {
  return (
    <ReactFlowProvider key={props.boardId}>
      <BoardFlow {...props} />
    </ReactFlowProvider>
  );
}
