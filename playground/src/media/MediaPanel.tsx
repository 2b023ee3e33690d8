// The docked panel: audio playback, or the recorder of a new voice note.

import { useEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from 'react';

/**
 * Focus goes into the panel as it opens and back where it was when it closes,
 * unless the user has put it somewhere else meanwhile.
 */
export function usePanelFocus(panelRef: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const before = document.activeElement;
    panelRef.current?.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      const left = now === null || now === document.body || !now.isConnected;
      if (left && before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    };
  }, [panelRef]);
}

export type MediaPanelMode = 'playback' | 'capture';

export interface MediaPanelProps {
  readonly mode: MediaPanelMode;
  readonly title: string;
  readonly onClose: () => void;
  readonly children: ReactNode;
}

export function MediaPanel({ mode, title, onClose, children }: MediaPanelProps) {
  const panelRef = useRef<HTMLElement>(null);
  usePanelFocus(panelRef);
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };
  return (
    <section ref={panelRef} className={`media-panel media-panel-${mode}`} role="region" aria-label={mode === 'playback' ? 'Media player' : 'Voice capture'} tabIndex={-1} onKeyDown={onKeyDown}>
      <header className="media-panel-header">
        <h2 className="media-panel-title" title={title}>
          {title}
        </h2>
        <button type="button" onClick={onClose}>
          {mode === 'playback' ? 'Collapse player' : 'Close recorder'}
        </button>
      </header>
      <div className="media-panel-body">{children}</div>
    </section>
  );
}
