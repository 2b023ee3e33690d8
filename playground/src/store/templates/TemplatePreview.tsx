// A small read-only picture of one template board: it fits itself to the
// board, pans with the primary button and zooms from its own buttons, and
// names every card for assistive technology, since the drawing says nothing.

import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { Board, BoardView, WorkspaceDocument } from '../../model/document';

const FIT_PADDING = 60;
const FIT_SHIFT = 30;
const ZOOM_OUT = 0.8;
const ZOOM_IN = 1.25;
const MIN_ZOOM = 0.05;
const MAX_ZOOM = 2.5;

function fittedView(board: Board, width: number, height: number): BoardView {
  const boxes = [...board.placements, ...(board.sections ?? [])];
  if (boxes.length === 0 || width <= 0 || height <= 0) return { x: 0, y: 0, zoom: 1 };
  const left = Math.min(...boxes.map((box) => box.x)) - FIT_PADDING;
  const top = Math.min(...boxes.map((box) => box.y)) - FIT_PADDING;
  const right = Math.max(...boxes.map((box) => box.x + box.w)) + FIT_PADDING;
  const bottom = Math.max(...boxes.map((box) => box.y + box.h)) + FIT_PADDING;
  const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.min(width / (right - left), height / (bottom - top))));
  return {
    x: (width - (right - left) * zoom) / 2 - left * zoom - FIT_SHIFT,
    y: (height - (bottom - top) * zoom) / 2 - top * zoom - FIT_SHIFT,
    zoom,
  };
}

export interface TemplatePreviewProps {
  /** The fragment the board belongs to, example images inline. */
  readonly document: WorkspaceDocument;
  readonly board: Board;
}

export function TemplatePreview({ document, board }: TemplatePreviewProps) {
  const canvasRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<BoardView>({ x: 0, y: 0, zoom: 1 });
  const drag = useRef<{ readonly x: number; readonly y: number; readonly view: BoardView } | undefined>(undefined);

  const fit = () => {
    const canvas = canvasRef.current;
    if (canvas !== null) setView(fittedView(board, canvas.clientWidth, canvas.clientHeight));
  };

  useLayoutEffect(fit, [board]);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(fit);
    observer.observe(canvas);
    return () => observer.disconnect();
  });

  const zoomBy = (factor: number) => {
    const canvas = canvasRef.current;
    const centre = { x: (canvas?.clientWidth ?? 0) / 2, y: (canvas?.clientHeight ?? 0) / 2 };
    setView((current) => {
      const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, current.zoom * factor));
      const scale = zoom / current.zoom;
      return { x: centre.x - (centre.x - current.x) * scale, y: centre.y - (centre.y - current.y) * scale, zoom };
    });
  };

  const onPointerDown = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    drag.current = { x: event.clientX, y: event.clientY, view };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent) => {
    const start = drag.current;
    if (start === undefined) return;
    setView({ ...start.view, x: start.view.x + event.clientX - start.x, y: start.view.y + event.clientY - start.y });
  };
  const endDrag = () => {
    drag.current = undefined;
  };

  const materialOf = (objectId: string) => (Object.hasOwn(document.objects, objectId) ? document.objects[objectId] : undefined);
  return (
    <div className="template-preview">
      <div
        ref={canvasRef}
        className="template-canvas"
        role="img"
        aria-label={`Preview: ${board.boardTitle}`}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <div className="template-canvas-world" inert style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.zoom})` }}>
          {(board.sections ?? []).map((section) => (
            <div key={section.id} className="template-canvas-section" data-tone={section.tone} style={{ left: section.x, top: section.y, width: section.w, height: section.h }}>
              {section.title}
            </div>
          ))}
          {board.placements.map((placement) => {
            const material = materialOf(placement.objectId);
            return (
              <div
                key={placement.id}
                className="template-canvas-card"
                data-kind={material?.kind}
                data-tone={material?.tone}
                style={{ left: placement.x, top: placement.y, width: placement.w, height: placement.h, transform: `rotate(${placement.rotation}deg)`, background: material?.color }}
              >
                {material?.image === undefined ? null : <img src={material.image} alt="" />}
                <strong>{material?.title}</strong>
                <span>{material?.body}</span>
              </div>
            );
          })}
        </div>
      </div>
      <div className="template-preview-controls">
        <button type="button" aria-label="Zoom preview out" onClick={() => zoomBy(ZOOM_OUT)}>−</button>
        <button type="button" aria-label="Zoom preview in" onClick={() => zoomBy(ZOOM_IN)}>+</button>
        <button type="button" aria-label="Fit preview" onClick={fit}>Fit</button>
      </div>
      <ul className="template-sr-only" aria-label="Contents of this preview">
        {board.placements.map((placement) => {
          const material = materialOf(placement.objectId);
          return <li key={placement.id}>{material?.body ? `${material.title}: ${material.body}` : material?.title}</li>;
        })}
      </ul>
    </div>
  );
}
