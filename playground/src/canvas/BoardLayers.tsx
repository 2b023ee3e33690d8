// The layers under the cards that both engines draw in board coordinates:
// connection routes and the sections and columns.

import { memo } from 'react';
import type { Route } from '../board/routing';
import type { GuideLine } from '../board/arrange';
import type { ColumnDropTarget } from '../board/layout';
import type { Id, Section } from '../model/document';

export interface ConnectionLayerProps {
  readonly routes: readonly Route[];
  readonly selectedEdge: Id | undefined;
  readonly hand: boolean;
  readonly onSelect: (id: Id) => void;
}

export const ConnectionLayer = memo(function ConnectionLayer({
  routes,
  selectedEdge,
  hand,
  onSelect,
}: ConnectionLayerProps) {
  return (
    <svg className="connection-layer" width="1" height="1" overflow="visible" aria-hidden>
      {routes.map((route) => (
        <g
          key={route.edge.id}
          className={`board-connection${route.edge.id === selectedEdge ? ' selected' : ''}`}
          data-edge={route.edge.id}
          data-motion-edge={route.edge.id}
        >
          <path
            className="connection-hit"
            d={route.path}
            fill="none"
            stroke="transparent"
            strokeWidth={14}
            pointerEvents={hand ? 'none' : 'stroke'}
            onClick={() => onSelect(route.edge.id)}
          />
          <path className="connection-line" d={route.path} fill="none" pointerEvents="none" />
          {route.label !== undefined && route.edge.label ? (
            <text
              x={route.label.x}
              y={route.label.y}
              textAnchor="middle"
              dominantBaseline="middle"
              className="connection-label"
            >
              {route.edge.label}
            </text>
          ) : null}
        </g>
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
