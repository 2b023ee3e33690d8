// The card colour controls: a row of tone dots, and the button that opens
// them in a panel from the selection tools.

import { Check, Palette } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { CARD_TONES, toneLabel } from '../../board/cards';
import { ToolbarButton } from '../../shell/controls';

/** The panel opens above its button when the selection tools stand at least this far below the window's top. */
export const PANEL_ABOVE_FROM_PX = 206;

export interface ToneDotsProps {
  readonly tone: string | undefined;
  readonly onColor: (tone: string | undefined) => void;
  readonly withDefault: boolean;
}

export function ToneDots({ tone, onColor, withDefault }: ToneDotsProps) {
  return (
    <>
      {CARD_TONES.map((each, index) => (
        <ToolbarButton
          key={each.id}
          type="button"
          aria-label={each.label}
          hint={each.label}
          aria-pressed={tone === each.id}
          data-first-color={index === 0 ? '' : undefined}
          onClick={() => onColor(each.id)}
        >
          <span className="card-color-dot" data-tone={each.id} style={{ background: each.paper }}>
            {tone === each.id ? <Check aria-hidden size={12} /> : null}
          </span>
        </ToolbarButton>
      ))}
      {withDefault ? (
        <ToolbarButton
          type="button"
          aria-label="Default color"
          hint="Default"
          aria-pressed={tone === undefined}
          onClick={() => onColor(undefined)}
        >
          <span className="card-color-dot" />
        </ToolbarButton>
      ) : null}
    </>
  );
}

export interface CardColorControlProps {
  readonly tone: string | undefined;
  readonly mixed: boolean;
  readonly opensAbove: boolean;
  readonly onShow?: () => void;
  readonly onColor: (tone: string | undefined) => void;
}

function colorHint(tone: string | undefined, mixed: boolean): string {
  if (mixed) return 'Card color · Mixed';
  const label = toneLabel(tone);
  return label === undefined ? 'Card color' : `Card color · ${label}`;
}

export function CardColorControl({ tone, mixed, opensAbove, onShow, onColor }: CardColorControlProps) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const shown = mixed ? undefined : CARD_TONES.find((each) => each.id === tone);

  useEffect(() => {
    if (!open) return undefined;
    const panel = panelRef.current;
    const current = panel?.querySelector<HTMLElement>(
      '[aria-pressed="true"][aria-label]:not([aria-label="Default color"])',
    );
    (current ?? panel?.querySelector<HTMLElement>('[data-first-color]'))?.focus();
    const closeOutside = (event: Event) => {
      const target = event.target as Node | null;
      if (target !== null && (panelRef.current?.contains(target) || buttonRef.current?.contains(target))) return;
      setOpen(false);
    };
    window.addEventListener('pointerdown', closeOutside, true);
    window.addEventListener('focusin', closeOutside, true);
    return () => {
      window.removeEventListener('pointerdown', closeOutside, true);
      window.removeEventListener('focusin', closeOutside, true);
    };
  }, [open]);

  const choose = (chosen: string | undefined) => {
    setOpen(false);
    onColor(chosen);
    buttonRef.current?.focus();
  };

  return (
    <span className="card-color-control">
      <ToolbarButton
        ref={buttonRef}
        type="button"
        aria-label="Card color"
        hint={colorHint(tone, mixed)}
        aria-expanded={open}
        onClick={() => {
          if (!open) onShow?.();
          setOpen(!open);
        }}
      >
        {shown === undefined ? (
          <Palette aria-hidden size={16} />
        ) : (
          <span className="card-color-dot" data-tone={shown.id} style={{ background: shown.paper }} />
        )}
      </ToolbarButton>
      {open ? (
        <div
          ref={panelRef}
          className={`card-color-panel${opensAbove ? ' opens-above' : ''}`}
          role="group"
          aria-label="Card colors"
          onKeyDown={(event) => {
            if (event.key !== 'Escape') return;
            setOpen(false);
            buttonRef.current?.focus();
          }}
        >
          <ToneDots tone={mixed ? undefined : tone} onColor={choose} withDefault={false} />
          <button type="button" onClick={() => choose(undefined)}>
            Default
          </button>
        </div>
      ) : null}
    </span>
  );
}
