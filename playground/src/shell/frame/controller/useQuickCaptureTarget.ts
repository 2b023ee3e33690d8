// Where a Quick Capture made now lands, as the window shows it: the board on
// screen at the middle of its canvas, in the section or beside the cards
// selected. Native code is told of it whenever it may have moved.

import type { RefObject } from 'react';
import type { CaptureTarget } from '../../../capture/captureMaterials';
import { canvasCentre, captureTargetForView } from '../../../capture/captureTarget';
import { boardOf, currentBoardId, type Id } from '../../../model/document';
import { setQuickCaptureTarget } from '../../workspaceCalls';
import { useCaptureTargetReport } from '../background/captureTargetReport';
import type { WatchedRef } from '../background/watchedRef';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface CaptureTargetSources {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly shellRef: RefObject<HTMLElement | null>;
  readonly selectedSectionRef: WatchedRef<Id | undefined>;
  readonly selectionRef: WatchedRef<readonly Id[]>;
}

/** Reports the destination on the desktop, and answers the one of this moment. */
export function useQuickCaptureTarget(desktop: boolean, sources: CaptureTargetSources): () => CaptureTarget | undefined {
  const { workspace, views, shellRef, selectedSectionRef, selectionRef } = sources;
  const targetNow = () =>
    captureTargetForView({
      screen: views.shown.kind,
      document: workspace.document,
      centre: canvasCentre(shellRef.current, views.camera.get()),
      selectedSection: selectedSectionRef.current,
      selection: selectionRef.current,
    });
  const document = workspace.document;
  const shownBoard = boardOf(document);
  useCaptureTargetReport(
    desktop,
    {
      target: targetNow,
      report: setQuickCaptureTarget,
      changes: [views.camera.subscribeRested, selectionRef.subscribe, selectedSectionRef.subscribe],
    },
    [views.shown.kind, currentBoardId(document), shownBoard?.boardTitle, shownBoard?.sections],
  );
  return targetNow;
}
