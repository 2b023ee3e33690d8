// Entrances of panels with the shared presets. Motion is skipped when the
// user asks for reduced motion; a new entrance on an element replaces the
// one still running there, so quick toggles never stack up.

import { animate } from 'motion';
import { PANEL_PRESETS, STANDARD_EASE, type PanelPreset } from '../../../board/motion';
import { isMotionAllowed } from '../../controls/dialogMotion';

interface Running {
  stop(): void;
}

const running = new WeakMap<Element, Running>();

export function panelEntrance(element: HTMLElement, preset: PanelPreset): void {
  running.get(element)?.stop();
  running.delete(element);
  if (!isMotionAllowed()) return;
  const values = PANEL_PRESETS[preset];
  const animation = animate(
    element,
    { opacity: [values.opacity, 1], y: [values.offsetPx, 0], scale: [values.scale, 1] },
    { duration: values.duration, ease: [...STANDARD_EASE] },
  );
  running.set(element, animation);
}
