// The layers under the cards that both engines draw in board coordinates:
// connection routes and the sections and columns.

import { memo } from 'react';
import type { Route } from '../board/routing';
import type { GuideLine } from '../board/arrange';
import { groupOutlines } from '../board/groups';
import { isColumn, isTrashed, type CanvasBoard, type ColumnDropTarget } from '../board/layout';
import type { Id, Placement, Section } from '../model/document';
import { SectionView, type SectionActions } from './SectionView';

/** The label box is this high; its text sits this far below the box's centre line. */
const LABEL_HEIGHT = 20;
const LABEL_TEXT_DROP = 4;
const LABEL_CORNER = 4;
const HIT_STROKE_WIDTH = 16;

function selectText(label: string): string {
  const trimmed = label.trim();
  return trimmed === '' ? 'Select connection' : `Select connection ${trimmed}`;
}

export interface ConnectionGroupProps {
  readonly route: Route;
  readonly selected: boolean;
  /** The overview zoom band: labels only on the selected connection. */
  readonly overview: boolean;
  /** Hand mode: the line lets the pointer through and takes no focus. */
  readonly hand: boolean;
  /** A connection waits for its other end: lines cannot be selected. */
  readonly linking: boolean;
  /** Whether a click on the line selects it here; React Flow reports clicks on its own edges itself. */
  readonly clickable: boolean;
  readonly onSelect: (id: Id) => void;
}

/** One connection: its line, a wider invisible line that takes the pointer, and its label. */
export function ConnectionGroup({ route, selected, overview, hand, linking, clickable, onSelect }: ConnectionGroupProps) {
  const { edge, path, label: labelBox } = route;
  const label = edge.label ?? '';
  const showLabel = labelBox !== undefined && label !== '' && (!overview || selected);
  const select = () => {
    if (!hand && !linking) onSelect(edge.id);
  };
  return (
    <g
      className={`board-connection${selected ? ' selected' : ''}`}
      data-edge={edge.id}
      data-motion-edge={edge.id}
      role="button"
      aria-label={selectText(label)}
      aria-pressed={selected}
      tabIndex={hand ? -1 : 0}
      onKeyDown={(event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        event.stopPropagation();
        select();
      }}
    >
      <path className="connection-line" d={path} fill="none" pointerEvents="none" />
      <path
        className="connection-hit"
        d={path}
        fill="none"
        stroke="transparent"
        strokeWidth={HIT_STROKE_WIDTH}
        pointerEvents={hand ? 'none' : 'stroke'}
        onClick={clickable ? select : undefined}
      />
      {showLabel ? (
        <g className="connection-label" pointerEvents="none">
          <rect
            x={labelBox.x - labelBox.width / 2}
            y={labelBox.y - LABEL_HEIGHT / 2}
            width={labelBox.width}
            height={LABEL_HEIGHT}
            rx={LABEL_CORNER}
          />
          <text x={labelBox.x} y={labelBox.y + LABEL_TEXT_DROP} textAnchor="middle">
            {label}
          </text>
        </g>
      ) : null}
    </g>
  );
}

export interface ConnectionLayerProps {
  readonly routes: readonly Route[];
  readonly selectedEdge: Id | undefined;
  readonly overview: boolean;
  readonly hand: boolean;
  readonly linking: boolean;
  readonly onSelect: (id: Id) => void;
}

export const ConnectionLayer = memo(function ConnectionLayer({
  routes,
  selectedEdge,
  overview,
  hand,
  linking,
  onSelect,
}: ConnectionLayerProps) {
  return (
    <svg
      className={`connection-layer edge-layer${overview ? ' overview-lines' : ''}`}
      width="1"
      height="1"
      overflow="visible"
    >
      {routes.map((route) => (
        <ConnectionGroup
          key={route.edge.id}
          route={route}
          selected={route.edge.id === selectedEdge}
          overview={overview}
          hand={hand}
          linking={linking}
          clickable
          onSelect={onSelect}
        />
      ))}
    </svg>
  );
});

export interface SectionsLayerProps {
  /** The board as laid out, so columns have their drawn heights. */
  readonly board: CanvasBoard;
  /** Cards being dragged out of their columns, which no longer fill them. */
  readonly dragged: readonly Id[];
  readonly zoom: number;
  readonly hand: boolean;
  readonly selectedSection: Id | undefined;
  readonly dropTarget: Id | undefined;
  readonly actions: SectionActions;
}

/** A column is empty when none of its cards is drawn in it: missing, in the Trash or being dragged out. */
function isEmptyColumn(board: CanvasBoard, section: Section, dragged: readonly Id[]): boolean {
  return !(section.children ?? []).some((id) => {
    if (dragged.includes(id)) return false;
    const placement = board.placements.find((each) => each.id === id);
    return placement !== undefined && !isTrashed(board, placement.objectId);
  });
}

/** Frames first and columns after them, so that a column lies above a frame. */
export const SectionsLayer = memo(function SectionsLayer(props: SectionsLayerProps) {
  const { board, dragged, zoom, hand, selectedSection, dropTarget, actions } = props;
  const sections = board.sections ?? [];
  const ordered = [...sections.filter((each) => !isColumn(each)), ...sections.filter(isColumn)];
  return (
    <div className="sections-layer">
      {ordered.map((section) => (
        <SectionView
          key={section.id}
          section={section}
          zoom={zoom}
          hand={hand}
          selected={section.id === selectedSection}
          dropTarget={section.id === dropTarget}
          empty={isColumn(section) && isEmptyColumn(board, section, dragged)}
          actions={actions}
        />
      ))}
    </div>
  );
});

/** A dashed outline around each group's cards, so that cards that move together show it. */
export const GroupLayer = memo(function GroupLayer({ visible }: { readonly visible: readonly Placement[] }) {
  const outlines = groupOutlines(visible);
  if (outlines.length === 0) return null;
  return (
    <div className="group-layer" aria-hidden>
      {outlines.map(({ groupId, bounds }) => (
        <div
          key={groupId}
          className="group-outline"
          data-group={groupId}
          style={{ left: bounds.left, top: bounds.top, width: bounds.right - bounds.left, height: bounds.bottom - bounds.top }}
        />
      ))}
    </div>
  );
});

export function GuideLayer({ guides, zoom }: { readonly guides: readonly GuideLine[]; readonly zoom: number }) {
  if (guides.length === 0) return null;
  return (
    <svg className="alignment-guides" width="1" height="1" overflow="visible" aria-hidden>
      {guides.map((guide, index) => (
        <line
          key={index}
          x1={guide.x1}
          y1={guide.y1}
          x2={guide.x2}
          y2={guide.y2}
          strokeWidth={1 / zoom}
          strokeDasharray={`${3 / zoom} ${3 / zoom}`}
        />
      ))}
    </svg>
  );
}

/** The insertion line of a column drop; at least 2 screen pixels high at any zoom. */
export function ColumnDropLine({ target, zoom }: { readonly target: ColumnDropTarget | undefined; readonly zoom: number }) {
  if (target === undefined) return null;
  return (
    <div
      className="section-insert-marker"
      style={{ position: 'absolute', left: target.x, top: target.y, width: target.w, height: Math.max(3, 2 / zoom) }}
    />
  );
}
