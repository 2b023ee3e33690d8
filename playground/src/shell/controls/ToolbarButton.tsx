import {
  useEffect,
  useId,
  useImperativeHandle,
  useRef,
  useState,
  type ComponentPropsWithRef,
  type CSSProperties,
} from 'react';

export type ToolbarButtonProps = ComponentPropsWithRef<'button'> & {
  /** A short name for the button and, after " · ", its key. */
  hint: string;
};

const HINT_TRIGGERS = ':focus-visible, :hover';

function hintPlace(button: HTMLButtonElement): CSSProperties {
  return { left: button.offsetLeft + button.offsetWidth / 2, top: button.offsetTop };
}

/**
 * A toolbar button with a hint above it. The hint is the button's description
 * and sits beside it, not inside it, so the button's name stays its own label.
 * Escape puts the hint away until the pointer or the focus comes back.
 */
export function ToolbarButton({
  hint,
  className,
  onFocus,
  onPointerEnter,
  ref,
  'aria-describedby': describedBy,
  ...buttonProps
}: ToolbarButtonProps) {
  const hintId = useId();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [dismissed, setDismissed] = useState(false);
  const [place, setPlace] = useState<CSSProperties | undefined>(undefined);
  useImperativeHandle(ref, () => buttonRef.current as HTMLButtonElement, []);

  const expanded = buttonProps['aria-expanded'] === true || buttonProps['aria-expanded'] === 'true';

  // A window listener in the bubbling phase runs after every handler on the
  // way, so an Escape that something else took is left alone.
  useEffect(() => {
    const dismissOnEscape = (event: globalThis.KeyboardEvent) => {
      const button = buttonRef.current;
      if (event.key !== 'Escape' || event.defaultPrevented || button === null) return;
      if (button.matches(HINT_TRIGGERS)) setDismissed(true);
    };
    window.addEventListener('keydown', dismissOnEscape);
    return () => window.removeEventListener('keydown', dismissOnEscape);
  }, []);

  const bringHintBack = (button: HTMLButtonElement) => {
    setDismissed(false);
    setPlace(hintPlace(button));
  };

  return (
    <>
      <button
        type="button"
        {...buttonProps}
        ref={buttonRef}
        className={className === undefined ? 'board-action-button' : `board-action-button ${className}`}
        aria-describedby={describedBy === undefined ? hintId : `${describedBy} ${hintId}`}
        onFocus={(event) => {
          onFocus?.(event);
          bringHintBack(event.currentTarget);
        }}
        onPointerEnter={(event) => {
          onPointerEnter?.(event);
          bringHintBack(event.currentTarget);
        }}
      />
      <span role="tooltip" id={hintId} className="board-action-hint" style={place} hidden={dismissed || expanded}>
        {hint}
      </span>
    </>
  );
}
