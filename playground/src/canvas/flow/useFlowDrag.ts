// The drag controller inside the React Flow engine: its guides and stack
// target drawn as state, and a drag cancelled by Escape, a lost window focus,
// a cancelled pointer or the start of navigation.

import { useEffect, useRef, useState } from 'react';
import type { GuideLine } from '../../board/arrange';
import type { Point } from '../../board/geometry';
import type { BoardDrawing } from '../canvasCore';
import { flowDrag, type FlowDrag, type FlowDragInput } from './dragController';
import type { StackTarget } from './libraryElements';

export interface FlowDragSeams {
  readonly inputRef: { readonly current: FlowDragInput };
  readonly drawingRef: { readonly current: BoardDrawing };
  readonly toBoard: (screen: Point) => Point;
  readonly altHeld: () => boolean;
}

export interface FlowDragView {
  readonly drag: FlowDrag;
  readonly guides: readonly GuideLine[];
  readonly stackTarget: StackTarget | undefined;
}

export function useFlowDrag(seams: FlowDragSeams, hand: boolean): FlowDragView {
  const [guides, setGuides] = useState<readonly GuideLine[]>([]);
  const [stackTarget, setStackTarget] = useState<StackTarget | undefined>(undefined);
  const seamsRef = useRef(seams);
  seamsRef.current = seams;
  const dragRef = useRef<FlowDrag | undefined>(undefined);
  dragRef.current ??= flowDrag({
    input: () => seamsRef.current.inputRef.current,
    drawing: () => seamsRef.current.drawingRef.current,
    toBoard: (screen) => seamsRef.current.toBoard(screen),
    altHeld: () => seamsRef.current.altHeld(),
    showGuides: setGuides,
    showStackTarget: setStackTarget,
    later: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
  });
  const drag = dragRef.current;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') drag.cancel();
    };
    const onCancel = () => drag.cancel();
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('blur', onCancel);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('blur', onCancel);
      window.removeEventListener('pointercancel', onCancel);
    };
  }, [drag]);

  useEffect(() => {
    if (hand) drag.clearMarks();
  }, [hand, drag]);

  useEffect(() => () => drag.dispose(), [drag]);

  return { drag, guides, stackTarget };
}
