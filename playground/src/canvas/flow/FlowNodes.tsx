// What the React Flow library draws for the board: a card node with its four
// ports, and the connections it draws itself. What they need beyond their
// own data reaches them through two contexts, so that a pending connection or
// a selected line redraws no card node.

import { Handle, Position, type EdgeProps, type NodeProps } from '@xyflow/react';
import { createContext, memo, useContext } from 'react';
import { portAriaLabel, portTitle } from '../../board/connections';
import type { EdgeSide, Id } from '../../model/document';
import { ConnectionGroup } from '../BoardLayers';
import { PlacementCard } from '../cards/PlacementCard';
import type { CardNode, RouteEdge } from './libraryElements';

const SIDES = [
  ['left', Position.Left],
  ['right', Position.Right],
  ['top', Position.Top],
  ['bottom', Position.Bottom],
] as const;

/** What the ports of every card need: the pending connection and what a port press does. */
export interface PortsState {
  readonly linkFrom: Id | undefined;
  readonly hand: boolean;
  readonly press: (id: Id, side: EdgeSide) => void;
}

export const PortsContext = createContext<PortsState>({ linkFrom: undefined, hand: false, press: () => undefined });

function Ports({
  placementId,
  title,
  isConnectable,
}: {
  readonly placementId: Id;
  readonly title: string;
  readonly isConnectable: boolean;
}) {
  const { linkFrom, hand, press } = useContext(PortsContext);
  if (hand) return null;
  const origin = linkFrom === placementId;
  return (
    <>
      {SIDES.map(([side, position]) => (
        <Handle
          key={side}
          id={side}
          type="source"
          position={position}
          isConnectable={isConnectable && !origin}
          className={`port nodrag nopan${origin ? ' link-origin' : ''}`}
          role="button"
          aria-label={portAriaLabel(linkFrom !== undefined, title, side)}
          aria-disabled={origin}
          title={portTitle(side)}
          tabIndex={origin ? -1 : 0}
          onClick={(event) => {
            event.stopPropagation();
            if (!origin) press(placementId, side);
          }}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || origin) return;
            event.preventDefault();
            press(placementId, side);
          }}
        >
          <span className="port-face" aria-hidden>
            {linkFrom === undefined ? '+' : '↗'}
          </span>
        </Handle>
      ))}
    </>
  );
}

const ResearchNode = memo(function ResearchNode({ data, isConnectable }: NodeProps<CardNode>) {
  return (
    <>
      {data.stackDrop === undefined ? null : (
        <span className={`stack-drop-label${data.stackDrop === 'ready' ? ' ready' : ''}`}>
          {data.stackDrop === 'ready' ? 'Release to stack' : 'Hold to stack'}
        </span>
      )}
      <PlacementCard placement={data.placement} material={data.material} />
      {data.ports ? (
        <Ports
          placementId={data.placement.id}
          title={data.material.title || 'Untitled'}
          isConnectable={isConnectable}
        />
      ) : null}
    </>
  );
});

/** What the connections React Flow draws itself need beyond their route. */
export interface EdgeState {
  readonly selectedEdge: Id | undefined;
  readonly hand: boolean;
  readonly linking: boolean;
  readonly select: (id: Id) => void;
}

export const EdgeContext = createContext<EdgeState>({
  selectedEdge: undefined,
  hand: false,
  linking: false,
  select: () => undefined,
});

// React Flow reports clicks on its edges through onEdgeClick; keys on the
// line's own group select it here.
function MaterialEdge({ data }: EdgeProps<RouteEdge>) {
  const { selectedEdge, hand, linking, select } = useContext(EdgeContext);
  if (data === undefined) return null;
  return (
    <ConnectionGroup
      route={data.route}
      selected={data.route.edge.id === selectedEdge}
      overview={false}
      hand={hand}
      linking={linking}
      clickable={false}
      onSelect={select}
    />
  );
}

// The library compares these by identity: the same objects at every render.
export const NODE_TYPES = { research: ResearchNode };
export const EDGE_TYPES = { material: MaterialEdge };
