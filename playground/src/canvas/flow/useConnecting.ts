// Connections made from the ports in the React Flow engine: what the ports
// and the library's connection lines are told, and the end of a connection
// drag, found on the page and handed to the connection rules.

import { useMemo, useRef, useState } from 'react';
import type { Point } from '../../board/geometry';
import type { BoardDrawing } from '../canvasCore';
import type { EngineInput } from '../engineInput';
import { clientPoint } from './cardInput';
import { dropConnection, pressPort, unmadeConnection, type ConnectionEnd } from './connectionInput';
import type { EdgeState, PortsState } from './FlowNodes';

export interface Connecting {
  /** A connection is being dragged from a port. */
  readonly connecting: boolean;
  /** The same, always current, for event handlers. */
  readonly connectingRef: { readonly current: boolean };
  readonly portsState: PortsState;
  readonly edgeState: EdgeState;
  start(): void;
  end(event: MouseEvent | TouchEvent, end: ConnectionEnd): void;
}

function placementAt(pointer: Point): string | undefined {
  return document.elementFromPoint(pointer.x, pointer.y)?.closest<HTMLElement>('[data-placement]')?.dataset.placement;
}

export function useConnecting(
  input: EngineInput,
  inputRef: { readonly current: EngineInput },
  drawingRef: { readonly current: BoardDrawing },
  toBoard: (screen: Point) => Point,
): Connecting {
  // The click that ends a connection drag must not start a pending connection.
  const connectEndedAtRef = useRef(-Infinity);
  const [connecting, setConnecting] = useState(false);
  const connectingRef = useRef(connecting);
  connectingRef.current = connecting;
  const edgeState = useMemo<EdgeState>(
    () => ({
      selectedEdge: input.selectedEdge,
      hand: input.hand,
      linking: input.linkFrom !== undefined,
      select: (id) => inputRef.current.selectEdge(id),
    }),
    [input.selectedEdge, input.hand, input.linkFrom],
  );
  const portsState = useMemo<PortsState>(
    () => ({
      linkFrom: input.linkFrom,
      hand: input.hand,
      press: (id, side) => pressPort(inputRef.current, id, side, performance.now() - connectEndedAtRef.current),
    }),
    [input.linkFrom, input.hand],
  );
  return {
    connecting,
    connectingRef,
    portsState,
    edgeState,
    start: () => setConnecting(true),
    end: (event, end) => {
      setConnecting(false);
      connectEndedAtRef.current = performance.now();
      const origin = unmadeConnection(inputRef.current, end);
      if (origin === undefined) return;
      const pointer = clientPoint(event);
      dropConnection(inputRef.current, origin, toBoard(pointer), placementAt(pointer), drawingRef.current.visible);
    },
  };
}
