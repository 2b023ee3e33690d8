// The library's nodes and edges across renders: earlier nodes are kept where
// nothing of them changed, cards waiting for their ports get them over the
// next frames, and ports given to a card already in the page are measured.

import { useUpdateNodeInternals } from '@xyflow/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Id } from '../../model/document';
import { libraryElements, type CardNode, type ElementSources, type LibraryElements } from './libraryElements';

export function useLibraryElements(sources: ElementSources): LibraryElements {
  const { drawing, mounted, doc, selectedIds, selectedEdgeId, stackTarget, portRule } = sources;
  // Rebuilt only when what the library draws changes, not on camera moves.
  const nodesRef = useRef<ReadonlyMap<Id, CardNode>>(new Map());
  // Bumped at each frame while cards wait for their ports, so that the next ones get them.
  const [portWave, setPortWave] = useState(0);
  const elements = useMemo(() => {
    const made = libraryElements(
      { drawing, mounted, doc, selectedIds, selectedEdgeId, stackTarget, portRule },
      nodesRef.current,
    );
    nodesRef.current = new Map(made.nodes.map((node) => [node.id, node]));
    return made;
  }, [drawing, mounted, doc, selectedIds, selectedEdgeId, stackTarget, portRule, portWave]);
  useEffect(() => {
    if (!elements.portsWaiting) return undefined;
    const frame = requestAnimationFrame(() => setPortWave((wave) => wave + 1));
    return () => cancelAnimationFrame(frame);
  }, [elements.portsWaiting, elements.nodes]);
  useMeasuredPorts(elements.nodes);
  return elements;
}

/**
 * The library measures a card's ports when it mounts the card; ports given
 * to a card already in the page are measured here, so that connections can
 * be drawn to them and dragged onto them.
 */
function useMeasuredPorts(nodes: readonly CardNode[]): void {
  const updateNodeInternals = useUpdateNodeInternals();
  const portlessRef = useRef<ReadonlySet<Id>>(new Set());
  useEffect(() => {
    const gained = nodes.filter((node) => node.data.ports && portlessRef.current.has(node.id)).map((node) => node.id);
    portlessRef.current = new Set(nodes.filter((node) => !node.data.ports).map((node) => node.id));
    if (gained.length > 0) updateNodeInternals(gained);
  }, [nodes, updateNodeInternals]);
}
