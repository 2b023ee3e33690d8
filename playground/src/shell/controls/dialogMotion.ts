/**
 * How dialogs come and go: a short rise into place when they open and a quick
 * fade when they close, both skipped when the user asks for reduced motion or
 * the engine cannot animate elements. The values match the panel presets of the
 * board, so a dialog moves like every other panel.
 */
import { animate } from 'motion';

const STANDARD_EASE: [number, number, number, number] = [0.2, 0.72, 0.25, 1];

const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

const DIALOG_ENTRANCE = { durationS: 0.23, offsetYPx: 8, scale: 0.985, opacity: 0.4 };
const PANEL_EXIT = { durationS: 0.12, offsetYPx: 5, scale: 0.99, opacity: 0.18 };

const STACK_TRAY_ITEM_SELECTOR = '.stack-tray-item';
const STACK_TRAY_ENTERING_ITEMS = 8;
const STACK_TRAY_ITEM = {
  durationS: 0.26,
  delayS: 0.035,
  staggerS: 0.022,
  offsetXPx: 5,
  offsetYPx: 12,
  rotationDeg: 1.4,
  opacity: 0.52,
};

/** A running motion that can be stopped; stopping a finished one does nothing. */
export interface MotionHandle {
  stop(): void;
}

const NO_MOTION: MotionHandle = { stop: () => {} };

export function isMotionAllowed(): boolean {
  if (typeof Element.prototype.animate !== 'function') return false;
  if (typeof window.matchMedia !== 'function') return true;
  return !window.matchMedia(REDUCED_MOTION_QUERY).matches;
}

function stackTrayEntrance(dialog: HTMLElement): MotionHandle[] {
  const items = Array.from(dialog.querySelectorAll<HTMLElement>(STACK_TRAY_ITEM_SELECTOR)).slice(
    0,
    STACK_TRAY_ENTERING_ITEMS,
  );
  return items.map((item, index) => {
    const even = index % 2 === 0;
    return animate(
      item,
      {
        opacity: [STACK_TRAY_ITEM.opacity, 1],
        x: [even ? STACK_TRAY_ITEM.offsetXPx : -STACK_TRAY_ITEM.offsetXPx, 0],
        y: [STACK_TRAY_ITEM.offsetYPx, 0],
        rotate: [even ? -STACK_TRAY_ITEM.rotationDeg : STACK_TRAY_ITEM.rotationDeg, 0],
      },
      {
        duration: STACK_TRAY_ITEM.durationS,
        delay: STACK_TRAY_ITEM.delayS + STACK_TRAY_ITEM.staggerS * index,
        ease: STANDARD_EASE,
      },
    );
  });
}

/** Brings a dialog in; a stack tray's first entries follow it in. */
export function playDialogEntrance(dialog: HTMLElement, withStackTray: boolean): MotionHandle {
  if (!isMotionAllowed()) return NO_MOTION;
  const motions: MotionHandle[] = [
    animate(
      dialog,
      {
        opacity: [DIALOG_ENTRANCE.opacity, 1],
        y: [DIALOG_ENTRANCE.offsetYPx, 0],
        scale: [DIALOG_ENTRANCE.scale, 1],
      },
      { duration: DIALOG_ENTRANCE.durationS, ease: STANDARD_EASE },
    ),
  ];
  if (withStackTray) motions.push(...stackTrayEntrance(dialog));
  return { stop: () => motions.forEach((motion) => motion.stop()) };
}

/**
 * Fades a dialog out from where it is, then calls `onFinished`. The dialog's
 * inline opacity and transform are given back by `restore`, for an owner that
 * turns the close down and keeps the dialog.
 */
export function playDialogExit(dialog: HTMLElement, onFinished: () => void): MotionHandle & { restore(): void } {
  const before = { opacity: dialog.style.opacity, transform: dialog.style.transform };
  const currentOpacity = Number(getComputedStyle(dialog).opacity);
  let stopped = false;
  const exit = animate(
    dialog,
    {
      opacity: [Number.isFinite(currentOpacity) ? currentOpacity : 1, PANEL_EXIT.opacity],
      y: [0, PANEL_EXIT.offsetYPx],
      scale: [1, PANEL_EXIT.scale],
    },
    { duration: PANEL_EXIT.durationS, ease: STANDARD_EASE },
  );
  void exit.then(() => {
    if (!stopped) onFinished();
  });
  return {
    stop: () => {
      stopped = true;
      exit.stop();
    },
    restore: () => {
      dialog.style.opacity = before.opacity;
      dialog.style.transform = before.transform;
    },
  };
}
