// The layers under the cards that both engines draw in board coordinates:
// connection routes and the sections and columns.

import { memo } from 'react';
import type { Route } from '../board/routing';
import type { GuideLine } from '../board/arrange';
import type { ColumnDropTarget } from '../board/layout';
import type { Id, Section } from '../model/document';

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
  readonly sections: readonly Section[];
  readonly hand: boolean;
}

export const SectionsLayer = memo(function SectionsLayer({ sections, hand }: SectionsLayerProps) {
  return (
    <div className="sections-layer">
      {sections.map((section) => (
        <section
          key={section.id}
          className={`board-section${section.layout === 'vertical' ? ' board-column' : ''}`}
          data-section={section.id}
          data-tone={section.tone}
          aria-label={section.title || 'Section'}
          style={{
            left: section.x,
            top: section.y,
            width: section.w,
            height: section.h,
            pointerEvents: hand ? 'none' : undefined,
          }}
        >
          <header className="section-title">{section.title}</header>
        </section>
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

export function ColumnDropLine({ target }: { readonly target: ColumnDropTarget | undefined }) {
  if (target === undefined) return null;
  return (
    <div
      className="column-drop-line"
      style={{ position: 'absolute', left: target.x, top: target.y, width: target.w }}
    />
  );
}
