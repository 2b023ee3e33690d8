// The React Flow engine's card clicks and selection: how the library's
// selection changes and clicks become the window's selection and openings.

import type { NodeChange } from '@xyflow/react';
import type { Point } from '../../board/geometry';
import type { Id } from '../../model/document';
import type { Material } from '../../model/material';
import type { CardNode } from './libraryElements';

/** The selection after the library's select changes; none when they leave it as it was, order included. */
export function nextSelection(selected: readonly Id[], changes: readonly NodeChange<CardNode>[]): Id[] | undefined {
  const selections = changes.filter((change) => change.type === 'select');
  if (selections.length === 0) return undefined;
  const next = new Set(selected);
  for (const change of selections) {
    if (change.selected) next.add(change.id);
    else next.delete(change.id);
  }
  const ids = [...next];
  const same = ids.length === selected.length && ids.every((id, index) => id === selected[index]);
  return same ? undefined : ids;
}

/** Notes and documents are edited on the card itself; a double click opens every other material. */
export function opensOnDoubleClick(material: Pick<Material, 'kind'>): boolean {
  return material.kind !== 'note' && material.kind !== 'document';
}

/** Whether a double click landed on the blank canvas: the library's pane, not a card or a control on it. */
export function onBlankCanvas(target: EventTarget | null): target is Element {
  if (!(target instanceof Element)) return false;
  return target.closest('.react-flow__node, button') === null && target.closest('.react-flow__pane') !== null;
}

/** The screen point of a mouse or touch event: the touch that changed, for touch. */
export function clientPoint(event: MouseEvent | TouchEvent | { readonly clientX: number; readonly clientY: number }): Point {
  const touch = 'changedTouches' in event ? event.changedTouches[0] : undefined;
  const source = touch ?? ('clientX' in event ? event : undefined);
  return source === undefined ? { x: 0, y: 0 } : { x: source.clientX, y: source.clientY };
}
