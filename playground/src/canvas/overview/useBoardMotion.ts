// Connects the motion controller to the board canvas. The canvas announces a
// change it is about to send (and whether moves should show); when the new
// board arrives the difference plays. Anything the user does over the canvas
// stops running motion, so cards never fight a pan or a key.

import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { REDUCED_MOTION_QUERY } from '../../board/motion';
import type { CameraSource } from '../../board/cameraStore';
import { currentBoardId, type WorkspaceDocument } from '../../model/document';
import { panelEntrance } from '../../shell/frame/overview/panelMotion';
import { MotionController, type MotionBoard } from './motionController';
import './motion.css';

export interface BoardMotion {
  /** The next document shown is the result of a change made now; moves show only when asked. */
  expectChange(animateMoves: boolean): void;
  stop(): void;
}

function motionBoard(document: WorkspaceDocument): MotionBoard {
  return {
    id: currentBoardId(document),
    placements: document.placements,
    edges: document.edges,
    objects: document.objects,
    ...(document.sections === undefined ? {} : { sections: document.sections }),
    ...(document.trash === undefined ? {} : { trash: document.trash }),
  };
}

/** The motion of the mounted canvas, for controls outside it (the header's undo and redo). */
let mountedMotion: BoardMotion | undefined;

/** Tells the shown canvas, if any, that the next document it shows comes from a change made now. */
export function announceBoardChange(animateMoves: boolean): void {
  mountedMotion?.expectChange(animateMoves);
}

interface PendingChange {
  readonly before: WorkspaceDocument;
  readonly animateMoves: boolean;
}

export function useBoardMotion(
  canvasRef: RefObject<HTMLElement | null>,
  camera: CameraSource,
  document: WorkspaceDocument,
): BoardMotion {
  const controller = useRef<MotionController | undefined>(undefined);
  const pending = useRef<PendingChange | undefined>(undefined);
  const shown = useRef(document);
  const cameraRef = useRef(camera);
  cameraRef.current = camera;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return undefined;
    const motion = new MotionController(canvas, () => cameraRef.current.get());
    controller.current = motion;
    const stop = () => motion.stop();
    const preference = typeof window.matchMedia === 'function' ? window.matchMedia(REDUCED_MOTION_QUERY) : undefined;
    const onPreference = () => {
      if (preference?.matches === true) stop();
    };
    canvas.addEventListener('wheel', stop, { capture: true, passive: true });
    canvas.addEventListener('pointerdown', stop, { capture: true });
    window.addEventListener('keydown', stop, { capture: true });
    preference?.addEventListener?.('change', onPreference);
    return () => {
      canvas.removeEventListener('wheel', stop, { capture: true });
      canvas.removeEventListener('pointerdown', stop, { capture: true });
      window.removeEventListener('keydown', stop, { capture: true });
      preference?.removeEventListener?.('change', onPreference);
      motion.stop();
      controller.current = undefined;
    };
  }, [canvasRef]);

  // Any camera change stops running card motion.
  useEffect(() => camera.subscribe(() => controller.current?.stop()), [camera]);

  useLayoutEffect(() => {
    const previous = shown.current;
    shown.current = document;
    const change = pending.current;
    pending.current = undefined;
    if (previous === document) return;
    if (currentBoardId(previous) !== currentBoardId(document)) {
      controller.current?.stop();
      if (canvasRef.current !== null) panelEntrance(canvasRef.current, 'canvas');
      return;
    }
    if (change === undefined || change.before === document) return;
    controller.current?.transition(motionBoard(change.before), motionBoard(document), change.animateMoves);
  }, [canvasRef, document]);

  const motion = useRef<BoardMotion>({
    // The window announces every command it sends, and the canvas announces
    // its own before handing them on; the two announce one change, and the
    // canvas's wish to show moves must survive the window's plain one.
    expectChange: (animateMoves) => {
      const earlier = pending.current;
      const sameChange = earlier !== undefined && earlier.before === shown.current;
      pending.current = { before: shown.current, animateMoves: animateMoves || (sameChange && earlier.animateMoves) };
    },
    stop: () => controller.current?.stop(),
  });
  useEffect(() => {
    mountedMotion = motion.current;
    return () => {
      if (mountedMotion === motion.current) mountedMotion = undefined;
    };
  }, []);
  return motion.current;
}
