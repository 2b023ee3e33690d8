import {
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type ComponentPropsWithRef,
  type FocusEvent,
  type PointerEvent,
} from 'react';
import { clampToRange, isDragDistance, parseFiniteNumber, scrubValue, settleScrub } from './scrubLogic';

export type ScrubNumberProps = Omit<
  ComponentPropsWithRef<'input'>,
  'value' | 'defaultValue' | 'min' | 'max' | 'type' | 'onChange'
> & {
  value: number;
  min?: number;
  max?: number;
  /** A typed number, already kept within [min, max]. */
  onEdit?: (value: number) => void;
  /** Live values while dragging (final false), then the outcome: the new value or null for none (final true). */
  onScrub?: (value: number | null, final: boolean) => void;
};

const DRAG_TOOLTIP = 'Drag left or right to adjust. Click to type.';
const PRIMARY_BUTTON = 0;

interface Scrub {
  readonly pointerId: number;
  readonly startX: number;
  readonly initial: number;
  readonly previousPending: string | null;
  value: number;
  dragging: boolean;
  frame: number;
  stopListening: () => void;
}

/**
 * A number field that also adjusts by dragging across it: one pixel is one
 * unit. A press without travel is a click into the field for typing. Escape,
 * a lost window focus or a cancelled pointer put back what was shown before.
 */
export function ScrubNumber({ value, min, max, onEdit, onScrub, onBlur, ref, ...inputProps }: ScrubNumberProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const scrubRef = useRef<Scrub | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [scrubbing, setScrubbing] = useState(false);
  const latest = useRef({ min, max, onScrub });
  useImperativeHandle(ref, () => inputRef.current as HTMLInputElement, []);

  useLayoutEffect(() => {
    latest.current = { min, max, onScrub };
  });

  const endScrub = (scrub: Scrub) => {
    scrubRef.current = null;
    window.cancelAnimationFrame(scrub.frame);
    scrub.stopListening();
  };

  const settle = (committed: boolean) => {
    const scrub = scrubRef.current;
    if (scrub === null) return;
    endScrub(scrub);
    setScrubbing(false);
    const outcome = settleScrub({
      committed,
      dragged: scrub.dragging,
      initial: scrub.initial,
      value: scrub.value,
      previousPending: scrub.previousPending,
      reportsScrub: latest.current.onScrub !== undefined,
    });
    setPending(outcome.pending);
    if (outcome.report !== null) latest.current.onScrub?.(outcome.report.value, true);
    if (outcome.focusInput) {
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  };

  // A drag still running when the field goes away ends without telling anyone.
  useEffect(
    () => () => {
      if (scrubRef.current !== null) endScrub(scrubRef.current);
    },
    [],
  );

  const handlePointerDown = (event: PointerEvent<HTMLSpanElement>) => {
    const input = inputRef.current;
    if (event.button !== PRIMARY_BUTTON || !event.isPrimary || scrubRef.current !== null || input === null) return;
    event.preventDefault();
    const target = event.currentTarget;
    target.setPointerCapture(event.pointerId);
    const cancelOnEscape = (keyEvent: KeyboardEvent) => {
      if (keyEvent.key !== 'Escape') return;
      keyEvent.preventDefault();
      keyEvent.stopPropagation();
      settle(false);
    };
    const cancelOnWindowBlur = () => settle(false);
    window.addEventListener('keydown', cancelOnEscape, true);
    window.addEventListener('blur', cancelOnWindowBlur);
    const initial = parseFiniteNumber(input.value) ?? value;
    scrubRef.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      initial,
      previousPending: pending,
      value: initial,
      dragging: false,
      frame: 0,
      stopListening: () => {
        window.removeEventListener('keydown', cancelOnEscape, true);
        window.removeEventListener('blur', cancelOnWindowBlur);
      },
    };
  };

  const handlePointerMove = (event: PointerEvent<HTMLSpanElement>) => {
    const scrub = scrubRef.current;
    if (scrub === null || event.pointerId !== scrub.pointerId) return;
    const deltaX = event.clientX - scrub.startX;
    if (!scrub.dragging) {
      if (!isDragDistance(deltaX)) return;
      scrub.dragging = true;
      setScrubbing(true);
    }
    const next = scrubValue(scrub.initial, deltaX, latest.current.min, latest.current.max);
    if (next === scrub.value) return;
    scrub.value = next;
    if (scrub.frame !== 0) return;
    scrub.frame = window.requestAnimationFrame(() => {
      scrub.frame = 0;
      setPending(String(scrub.value));
      latest.current.onScrub?.(scrub.value, false);
    });
  };

  const settleForPointer = (committed: boolean) => (event: PointerEvent<HTMLSpanElement>) => {
    if (scrubRef.current?.pointerId === event.pointerId) settle(committed);
  };

  const handleChange = (event: ChangeEvent<HTMLInputElement>) => {
    const text = event.currentTarget.value;
    const typed = parseFiniteNumber(text);
    if (onEdit !== undefined && typed !== null) {
      setPending(null);
      onEdit(clampToRange(typed, min, max));
      return;
    }
    setPending(text);
  };

  const handleBlur = (event: FocusEvent<HTMLInputElement>) => {
    onBlur?.(event);
    if (scrubRef.current === null && onEdit !== undefined) setPending(null);
  };

  return (
    <span className="scrub-number" data-scrubbing={scrubbing ? 'true' : 'false'}>
      <input
        {...inputProps}
        ref={inputRef}
        type="number"
        value={pending ?? String(value)}
        min={min}
        max={max}
        onChange={handleChange}
        onBlur={handleBlur}
      />
      <span
        className="scrub-number-target"
        aria-hidden="true"
        title={DRAG_TOOLTIP}
        onPointerDown={handlePointerDown}
        onPointerMove={handlePointerMove}
        onPointerUp={settleForPointer(true)}
        onPointerCancel={settleForPointer(false)}
        onLostPointerCapture={settleForPointer(false)}
      />
    </span>
  );
}
