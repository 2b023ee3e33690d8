// Which cards carry ports in the React Flow engine: near, every card once no
// wheel zoom eases; far out, only the card a connection starts from and the
// card under the pointer while it is made.

import { useMemo, useState } from 'react';
import type { CameraSource } from '../../board/cameraStore';
import type { Id } from '../../model/document';
import type { PortRule } from './libraryElements';
import { useZoomEasing } from './useFlowCamera';

export interface PortRuleView {
  readonly portRule: PortRule;
  /** The pointer entered a card. */
  pointAt(id: Id): void;
  /** The pointer left a card. */
  leave(id: Id): void;
}

export function usePortRule(camera: CameraSource, overview: boolean, linkFrom: Id | undefined): PortRuleView {
  const [pointedCard, setPointedCard] = useState<Id | undefined>(undefined);
  const portsOrigin = overview ? linkFrom : undefined;
  const portsPointed = portsOrigin === undefined ? undefined : pointedCard;
  // Kept while neither card changes: a new rule makes every node again.
  const overviewPorts = useMemo(
    () => new Set([portsOrigin, portsPointed].filter((id): id is Id => id !== undefined)),
    [portsOrigin, portsPointed],
  );
  const zoomEasing = useZoomEasing(camera);
  const portRule = useMemo<PortRule>(
    () => ({ overview, overviewPorts, zoomEasing }),
    [overview, overviewPorts, zoomEasing],
  );
  return {
    portRule,
    pointAt: (id) => setPointedCard(id),
    leave: (id) => setPointedCard((pointed) => (pointed === id ? undefined : pointed)),
  };
}
