// Benchmark datasets: the demo board tiled on a grid until it holds the
// requested number of placements, so both canvas engines can be measured on
// the same, reproducible scene at any size.

import type { Material } from '../model/material';
import { ownMember, type Edge, type Placement, type WorkspaceDocument } from '../model/document';

const kCopyStepXUnits = 2400;
const kCopyStepYUnits = 2000;

function suffixed(id: string, copyIndex: number): string {
  return `${id}-${copyIndex}`;
}

function copiedMaterial(materialId: string, material: Material, copyIndex: number): Material {
  return {
    ...structuredClone(material),
    id: suffixed(materialId, copyIndex),
    ...(material.sourceId !== undefined && { sourceId: suffixed(material.sourceId, copyIndex) }),
  };
}

interface GridSlot {
  readonly copyIndex: number;
  readonly columns: number;
}

function copiedPlacement(placement: Placement, slot: GridSlot): Placement {
  const { copyIndex, columns } = slot;
  return {
    ...placement,
    id: suffixed(placement.id, copyIndex),
    objectId: suffixed(placement.objectId, copyIndex),
    x: placement.x + (copyIndex % columns) * kCopyStepXUnits,
    y: placement.y + Math.floor(copyIndex / columns) * kCopyStepYUnits,
    ...(placement.stackId !== undefined && { stackId: suffixed(placement.stackId, copyIndex) }),
  };
}

function copiedEdges(edges: readonly Edge[], copiedIds: ReadonlySet<string>, copyIndex: number): Edge[] {
  return edges
    .filter((edge) => copiedIds.has(edge.from) && copiedIds.has(edge.to))
    .map((edge) => ({
      ...edge,
      id: suffixed(edge.id, copyIndex),
      from: suffixed(edge.from, copyIndex),
      to: suffixed(edge.to, copyIndex),
    }));
}

/**
 * A dataset of `placementCount` placements: the demo board itself up to its
 * own size, else copies of its root placements laid out on a grid, each copy
 * with its materials and the connections whose two ends it holds.
 */
export function generateDataset(demoBoard: WorkspaceDocument, placementCount: number): WorkspaceDocument {
  const demoPlacements = demoBoard.placements;
  const target = Math.floor(placementCount);
  if (demoPlacements.length === 0 || !Number.isSafeInteger(target) || target <= demoPlacements.length) {
    return structuredClone(demoBoard);
  }

  const columns = Math.ceil(Math.sqrt(target / demoPlacements.length));
  const placements: Placement[] = [];
  const edges: Edge[] = [];
  const materials: [string, Material][] = [];
  for (let copyIndex = 0; placements.length < target; copyIndex += 1) {
    const copiedIds = new Set<string>();
    for (const placement of demoPlacements) {
      if (placements.length >= target) break;
      placements.push(copiedPlacement(placement, { copyIndex, columns }));
      copiedIds.add(placement.id);
      const material = ownMember(demoBoard.objects, placement.objectId);
      if (material !== undefined) {
        materials.push([suffixed(placement.objectId, copyIndex), copiedMaterial(placement.objectId, material, copyIndex)]);
      }
    }
    edges.push(...copiedEdges(demoBoard.edges, copiedIds, copyIndex));
  }
  const objects = { ...structuredClone(demoBoard.objects), ...Object.fromEntries(materials) };
  return { ...structuredClone(demoBoard), objects, placements, edges };
}
