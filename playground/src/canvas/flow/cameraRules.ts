// The camera as the React Flow engine draws it: the library's viewport as a
// board view, the sizes of ports and controls that stay the same on screen
// at every zoom, and which cards are in the page.

import type { Viewport } from '@xyflow/react';
import type { Bounds } from '../../board/geometry';
import type { BoardView, Id, Placement } from '../../model/document';
import { placementsMeeting } from '../canvasCore';

// Port and control sizes on screen, whatever the zoom.
const PORT_SIZE_PX = 44;
const PORT_FACE_PX = 32;
const PORT_OFFSET_PX = 14;

export function fromViewport(viewport: Viewport): BoardView {
  return { x: viewport.x, y: viewport.y, zoom: viewport.zoom };
}

/** The style properties that keep the ports and card controls their screen size at a zoom. */
export function portSizes(zoom: number): readonly (readonly [property: string, value: string])[] {
  return [
    ['--port-size', `${PORT_SIZE_PX / zoom}px`],
    ['--port-face', `${PORT_FACE_PX / zoom}px`],
    ['--port-offset', `${PORT_OFFSET_PX / zoom}px`],
    ['--control-scale', `${1 / zoom}`],
  ];
}

/** The cards in the page: those meeting the region around the view, and those held wherever they are. */
export function cardsInPage(
  visible: readonly Placement[],
  region: Bounds,
  held: readonly (Id | undefined)[],
): ReadonlySet<Id> {
  const kept = new Set(placementsMeeting(visible, region).map((placement) => placement.id));
  for (const id of held) if (id !== undefined) kept.add(id);
  return kept;
}
