// Components inside the React Flow library's provider that follow its camera:
// each reads only the part of the viewport it draws, so a camera step redraws
// them alone and not the canvas around them.

import { useReactFlow, useViewport, useViewportStore, type ViewportStore } from '@xyflow/react';
import { useEffect } from 'react';
import type { GuideLine } from '../../board/arrange';
import { sameView } from '../../board/cameraStore';
import type { BoardView, Id } from '../../model/document';
import { ColumnDropLine, GroupLayer, GuideLayer, SectionsLayer } from '../BoardLayers';
import type { BoardDrawing } from '../canvasCore';
import type { EngineInput } from '../engineInput';
import type { SectionActions } from '../SectionView';
import { fromViewport } from './cameraRules';

/**
 * Passes every camera the library draws to the window, except while one the
 * window pushed in has not been drawn yet. The hook only says when to look:
 * its first value can precede the library's own.
 */
export function ViewportReporter({
  reportedRef,
  pushedRef,
  inputRef,
}: {
  readonly reportedRef: { current: BoardView };
  readonly pushedRef: { current: BoardView | undefined };
  readonly inputRef: { readonly current: EngineInput };
}) {
  const flow = useReactFlow();
  const libraryView = useViewport();
  useEffect(() => {
    const view = fromViewport(flow.getViewport());
    if (sameView(reportedRef.current, view)) return;
    reportedRef.current = view;
    const pushed = pushedRef.current;
    if (pushed !== undefined) {
      if (sameView(pushed, view)) pushedRef.current = undefined;
      return;
    }
    if (!sameView(view, inputRef.current.viewport.get())) inputRef.current.setViewport(view);
  }, [libraryView.x, libraryView.y, libraryView.zoom]);
  return null;
}

const libraryZoom = (state: ViewportStore) => state.transform[2];

interface ZoomedLayersProps {
  readonly drawing: BoardDrawing;
  readonly draggedSectionChildren: readonly Id[];
  readonly hand: boolean;
  readonly selectedSection: Id | undefined;
  readonly columnDropLine: EngineInput['columnDropLine'];
  readonly guides: readonly GuideLine[];
  readonly sectionActions: SectionActions;
}

/** What inside the viewport is drawn for the zoom: it reads the library's zoom, so the rest of the canvas need not. */
export function ZoomedLayers(props: ZoomedLayersProps) {
  const zoom = useViewportStore(libraryZoom);
  return (
    <>
      <GroupLayer visible={props.drawing.visible} />
      <SectionsLayer
        board={props.drawing.board}
        dragged={props.draggedSectionChildren}
        zoom={zoom}
        hand={props.hand}
        selectedSection={props.selectedSection}
        dropTarget={props.columnDropLine?.sectionId}
        actions={props.sectionActions}
      />
      <GuideLayer guides={props.guides} zoom={zoom} />
      <ColumnDropLine target={props.columnDropLine} zoom={zoom} />
    </>
  );
}
