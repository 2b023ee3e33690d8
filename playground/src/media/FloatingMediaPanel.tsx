// The movable panel of the video player and the audio instrument. It stays
// where the user left it across restarts, but never outside the window.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { usePanelFocus } from './MediaPanel';

export const MEDIA_PANEL_KEY = 'mivora-media-panel';
const EDGE = 8;
/** Room kept free under the panel for the window's status line. */
const BOTTOM_ROOM = 62;
const KEY_STEP = 8;
const SHIFT_KEY_STEP = 32;

export interface PanelPoint {
  readonly x: number;
  readonly y: number;
}

interface Size {
  readonly width: number;
  readonly height: number;
}

/** The stored place, when it holds two finite numbers; unreadable storage counts as none. */
export function readPanelPosition(storage: Pick<Storage, 'getItem'> | undefined): PanelPoint | undefined {
  try {
    const value: unknown = JSON.parse(storage?.getItem(MEDIA_PANEL_KEY) ?? 'null');
    if (typeof value !== 'object' || value === null) return undefined;
    const { x, y } = value as Record<string, unknown>;
    return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : undefined;
  } catch {
    return undefined;
  }
}

export function writePanelPosition(storage: Pick<Storage, 'setItem'> | undefined, point: PanelPoint): void {
  try {
    storage?.setItem(MEDIA_PANEL_KEY, JSON.stringify({ x: point.x, y: point.y }));
  } catch {
    // The place is a convenience; the panel still moves for this session.
  }
}

const within = (value: number, high: number) => Math.max(EDGE, Math.min(value, high));

/** Inside the window with a margin; in a window too small for the panel the top-left margin wins. */
export function clampPanelPosition(point: PanelPoint, panel: Size, window: Size): PanelPoint {
  return { x: within(point.x, window.width - panel.width - EDGE), y: within(point.y, window.height - panel.height - BOTTOM_ROOM) };
}

/**
 * Whether a modal dialog is open over the page: it covers the panel and takes
 * every key and click until it closes.
 */
function useObscured(): boolean {
  const [obscured, setObscured] = useState(false);
  useEffect(() => {
    const check = () => setObscured(document.querySelector('dialog[open]') !== null);
    check();
    const observer = new MutationObserver(check);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
    return () => observer.disconnect();
  }, []);
  return obscured;
}

const pageStorage = (): Storage | undefined => {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
};

export interface FloatingMediaPanelProps {
  readonly kind: 'video' | 'audio';
  readonly title: string;
  readonly onHide: () => void;
  readonly onBack?: () => void;
  readonly onDetails?: () => void;
  readonly detailsLabel?: string;
  /** The name of the place a capture from the panel goes. */
  readonly destination?: string;
  readonly storage?: Storage;
  readonly children: ReactNode;
}

export function FloatingMediaPanel({ kind, title, onHide, onBack, onDetails, detailsLabel = 'Source details', destination, storage = pageStorage(), children }: FloatingMediaPanelProps) {
  const label = kind === 'video' ? 'Video player' : 'Audio instrument';
  const panelRef = useRef<HTMLElement>(null);
  const [place, setPlace] = useState<PanelPoint | undefined>(() => readPanelPosition(storage));
  const drag = useRef<{ dx: number; dy: number } | undefined>(undefined);
  usePanelFocus(panelRef);
  const obscured = useObscured();

  const clampToWindow = (point: PanelPoint): PanelPoint => {
    const panel = panelRef.current;
    const size = panel === null ? { width: 0, height: 0 } : { width: panel.offsetWidth, height: panel.offsetHeight };
    return clampPanelPosition(point, size, { width: window.innerWidth, height: window.innerHeight });
  };

  // The stored place is read again and kept inside the window whenever the window or the panel changes size.
  useLayoutEffect(() => {
    const settle = () => {
      const stored = readPanelPosition(storage);
      setPlace(stored === undefined ? undefined : clampToWindow(stored));
    };
    settle();
    window.addEventListener('resize', settle);
    const panel = panelRef.current;
    const observer = typeof ResizeObserver === 'function' && panel !== null ? new ResizeObserver(settle) : undefined;
    if (panel !== null) observer?.observe(panel);
    return () => {
      window.removeEventListener('resize', settle);
      observer?.disconnect();
    };
  }, [storage]);

  const store = () => {
    const panel = panelRef.current;
    if (panel !== null) writePanelPosition(storage, { x: panel.offsetLeft, y: panel.offsetTop });
  };

  const currentPlace = (): PanelPoint => {
    const panel = panelRef.current;
    return place ?? { x: panel?.offsetLeft ?? EDGE, y: panel?.offsetTop ?? EDGE };
  };

  const onGripKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = event.shiftKey ? SHIFT_KEY_STEP : KEY_STEP;
    const moves: Record<string, PanelPoint> = { ArrowLeft: { x: -step, y: 0 }, ArrowRight: { x: step, y: 0 }, ArrowUp: { x: 0, y: -step }, ArrowDown: { x: 0, y: step } };
    const move = moves[event.key];
    if (move === undefined) return;
    event.preventDefault();
    const from = currentPlace();
    setPlace(clampToWindow({ x: from.x + move.x, y: from.y + move.y }));
    requestAnimationFrame(store);
  };

  const onGripDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || !event.isPrimary) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const from = currentPlace();
    drag.current = { dx: event.clientX - from.x, dy: event.clientY - from.y };
  };
  const onGripMove = (event: PointerEvent<HTMLButtonElement>) => {
    const grip = drag.current;
    if (grip !== undefined) setPlace(clampToWindow({ x: event.clientX - grip.dx, y: event.clientY - grip.dy }));
  };
  const endDrag = () => {
    if (drag.current === undefined) return;
    drag.current = undefined;
    store();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      onHide();
    }
  };

  const lower = label.toLowerCase();
  return (
    <section
      ref={panelRef}
      className={`floating-media-panel floating-media-${kind}`}
      role="region"
      aria-label={label}
      tabIndex={-1}
      data-obscured={obscured ? 'true' : undefined}
      style={place === undefined ? undefined : { left: place.x, top: place.y, right: 'auto', bottom: 'auto' }}
      onKeyDown={onKeyDown}
    >
      <header className="media-panel-header">
        <button
          type="button"
          className="media-panel-grip"
          aria-label={`Move ${lower}`}
          title="Drag or use arrow keys to move"
          onKeyDown={onGripKey}
          onPointerDown={onGripDown}
          onPointerMove={onGripMove}
          onPointerUp={endDrag}
          onLostPointerCapture={endDrag}
        >
          ⠿
        </button>
        <div className="media-panel-heading">
          <h2 className="media-panel-title" title={title}>
            {title}
          </h2>
          {destination === undefined ? null : <p className="media-panel-destination">{`Add to ${destination}`}</p>}
        </div>
        {onBack === undefined ? null : (
          <button type="button" onClick={onBack}>
            Back
          </button>
        )}
        {onDetails === undefined ? null : (
          <button type="button" aria-label={detailsLabel} title={detailsLabel} onClick={onDetails}>
            {detailsLabel === 'Open voice note' ? 'Note' : 'Details'}
          </button>
        )}
        <button type="button" aria-label={`Hide ${lower}`} title={`Hide ${lower}`} onClick={onHide}>
          ×
        </button>
      </header>
      <div className="media-panel-body">{children}</div>
    </section>
  );
}
