// Entrances of panels with the shared presets. Motion is skipped when the
// user asks for reduced motion; a new entrance on an element replaces the
// one still running there, so quick toggles never stack up.

import { animate } from 'motion';
import { STANDARD_EASE, panelEntranceKeyframes, type PanelPreset } from '../../../board/motion';
import { isMotionAllowed } from '../../controls/dialogMotion';

interface Running {
  stop(): void;
}

const running = new WeakMap<Element, Running>();

export function panelEntrance(element: HTMLElement, preset: PanelPreset): void {
  running.get(element)?.stop();
  running.delete(element);
  if (!isMotionAllowed()) return;
  const { keyframes, duration } = panelEntranceKeyframes(preset);
  const animation = animate(
    element,
    { opacity: [...(keyframes.opacity ?? [])], transform: [...(keyframes.transform ?? [])] },
    { duration, ease: [...STANDARD_EASE] },
  );
  running.set(element, animation);
}
