import { Check, ChevronDown } from 'lucide-react';
import {
  useEffect,
  useId,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
} from 'react';
import { createPortal } from 'react-dom';
import {
  defaultActiveIndex,
  dropdownKeyAction,
  firstEnabledIndex,
  lastEnabledIndex,
  listPlacement,
  scrollTopToReveal,
  stepEnabledIndex,
  typeaheadSearch,
  type Box,
  type DropdownOption,
  type ListPlacement,
  type TypeaheadBuffer,
} from './dropdownLogic';

export type { DropdownOption } from './dropdownLogic';

export interface DropdownProps {
  label: string;
  id?: string;
  /** Given, a hidden form field of this name carries the value. */
  name?: string;
  value?: string;
  defaultValue?: string;
  options: readonly DropdownOption[];
  onChange?: (value: string) => void;
  onOpen?: () => void;
  placeholder?: string;
  disabled?: boolean;
  required?: boolean;
  tone?: 'light' | 'dark';
  /** The side the list prefers; it still flips when the other side has more room. */
  side?: 'bottom' | 'top';
  className?: string;
  icon?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

const CHEVRON_SIZE_PX = 14;
const CHECK_SIZE_PX = 15;
const NO_OPTION = -1;

function boxOf(element: Element): Box {
  const rect = element.getBoundingClientRect();
  return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
}

function viewportBox(): Box {
  const visual = window.visualViewport;
  if (visual) {
    return {
      left: visual.offsetLeft,
      top: visual.offsetTop,
      right: visual.offsetLeft + visual.width,
      bottom: visual.offsetTop + visual.height,
    };
  }
  const root = document.documentElement;
  return { left: 0, top: 0, right: root.clientWidth, bottom: root.clientHeight };
}

function supportsPopover(): boolean {
  return typeof HTMLElement.prototype.showPopover === 'function';
}

/**
 * A single-choice list behind a button. The focus never leaves the button: the
 * open list is driven by the keyboard through the active option, and it is
 * drawn into the enclosing dialog (or the page) so it is never covered by a
 * dialog's backdrop.
 */
export function Dropdown({
  label,
  id,
  name,
  value,
  defaultValue = '',
  options,
  onChange,
  onOpen,
  placeholder = 'Choose an option',
  disabled = false,
  required = false,
  tone = 'light',
  side = 'bottom',
  className,
  icon,
  ref,
}: DropdownProps) {
  const generatedId = useId();
  const listId = `${id ?? generatedId}-list`;
  const optionId = (index: number) => `${listId}-${index}`;
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const typeaheadRef = useRef<TypeaheadBuffer | null>(null);
  const [ownValue, setOwnValue] = useState(defaultValue);
  const [listHost, setListHost] = useState<Element | null>(null);
  const [activeIndex, setActiveIndex] = useState(NO_OPTION);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  useImperativeHandle(ref, () => buttonRef.current as HTMLButtonElement, []);

  const controlled = value !== undefined;
  const current = controlled ? value : ownValue;
  const open = listHost !== null && !disabled;
  const selected = options.find((option) => option.value === current);

  const closeList = () => setListHost(null);

  const openList = (index: number) => {
    const button = buttonRef.current;
    if (button === null || disabled) return;
    typeaheadRef.current = null;
    setActiveIndex(index);
    setPlacement(null);
    setListHost(button.closest('dialog') ?? document.body);
    onOpen?.();
  };

  const choose = (index: number) => {
    const option = options[index];
    if (option !== undefined && option.disabled !== true && option.value !== current) {
      if (!controlled) setOwnValue(option.value);
      onChange?.(option.value);
    }
    closeList();
  };

  const activate = (index: number) => {
    if (open) setActiveIndex(index);
    else openList(index);
  };

  const typeAhead = (character: string) => {
    const from = open ? activeIndex : defaultActiveIndex(options, current);
    const result = typeaheadSearch(options, typeaheadRef.current, character, Date.now(), from);
    typeaheadRef.current = result.buffer;
    if (open) {
      if (result.index !== NO_OPTION) setActiveIndex(result.index);
      return;
    }
    openList(result.index !== NO_OPTION ? result.index : defaultActiveIndex(options, current));
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const action = dropdownKeyAction(
      {
        key: event.key,
        altKey: event.altKey,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        isComposing: event.nativeEvent.isComposing,
      },
      open,
    );
    if (action === null) return;
    if (action.kind === 'choose-and-leave') {
      choose(activeIndex);
      return;
    }
    event.preventDefault();
    switch (action.kind) {
      case 'close':
        event.stopPropagation();
        closeList();
        return;
      case 'first':
        activate(firstEnabledIndex(options));
        return;
      case 'last':
        activate(lastEnabledIndex(options));
        return;
      case 'next':
      case 'previous':
        if (open) setActiveIndex(stepEnabledIndex(options, activeIndex, action.kind === 'next' ? 1 : -1));
        else openList(defaultActiveIndex(options, current));
        return;
      case 'choose-or-open':
        if (open) choose(activeIndex);
        else openList(defaultActiveIndex(options, current));
        return;
      case 'typeahead':
        typeAhead(action.character);
        return;
    }
  };

  useEffect(() => {
    if (disabled) setListHost(null);
  }, [disabled]);

  useLayoutEffect(() => {
    const list = listRef.current;
    const button = buttonRef.current;
    if (!open || list === null || button === null) return undefined;
    if (list.hasAttribute('popover')) list.showPopover();

    const place = () => {
      const next = listPlacement(boxOf(button), viewportBox(), list.scrollHeight, side);
      if (next === null) setListHost(null);
      else setPlacement(next);
    };
    let frame = 0;
    const placeOnNextFrame = () => {
      if (frame !== 0) return;
      frame = window.requestAnimationFrame(() => {
        frame = 0;
        place();
      });
    };
    const handleScroll = (event: Event) => {
      if (event.target instanceof Node && list.contains(event.target)) return;
      placeOnNextFrame();
    };
    const handlePointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (target instanceof Node && (button.contains(target) || list.contains(target))) return;
      setListHost(null);
    };

    place();
    const visual = window.visualViewport;
    window.addEventListener('scroll', handleScroll, { capture: true, passive: true });
    window.addEventListener('resize', placeOnNextFrame);
    visual?.addEventListener('resize', placeOnNextFrame);
    visual?.addEventListener('scroll', placeOnNextFrame);
    document.addEventListener('pointerdown', handlePointerDown, true);
    return () => {
      window.cancelAnimationFrame(frame);
      window.removeEventListener('scroll', handleScroll, { capture: true });
      window.removeEventListener('resize', placeOnNextFrame);
      visual?.removeEventListener('resize', placeOnNextFrame);
      visual?.removeEventListener('scroll', placeOnNextFrame);
      document.removeEventListener('pointerdown', handlePointerDown, true);
    };
  }, [open, side]);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!open || list === null || activeIndex === NO_OPTION) return;
    const option = list.children.item(activeIndex);
    if (!(option instanceof HTMLElement)) return;
    list.scrollTop = scrollTopToReveal(list.scrollTop, list.clientHeight, option.offsetTop, option.offsetHeight);
  }, [open, activeIndex, placement]);

  const list = (
    <div
      ref={listRef}
      id={listId}
      role="listbox"
      aria-label={label}
      className="mivora-dropdown-list"
      data-tone={tone}
      popover={supportsPopover() ? 'manual' : undefined}
      style={
        placement === null
          ? { visibility: 'hidden' }
          : { left: placement.left, top: placement.top, width: placement.width, maxHeight: placement.maxHeight }
      }
      onMouseDown={(event) => event.preventDefault()}
    >
      {options.length === 0 ? (
        <div className="mivora-dropdown-empty">No options</div>
      ) : (
        options.map((option, index) => {
          const isSelected = option.value === current;
          const isDisabled = option.disabled === true;
          return (
            <div
              key={index}
              role="option"
              id={optionId(index)}
              data-value={option.value}
              aria-disabled={isDisabled}
              aria-selected={isSelected}
              data-active={index === activeIndex ? 'true' : undefined}
              onMouseMove={() => {
                if (!isDisabled && index !== activeIndex) setActiveIndex(index);
              }}
              onClick={() => {
                if (!isDisabled) choose(index);
              }}
            >
              <span>{option.label}</span>
              {isSelected ? <Check size={CHECK_SIZE_PX} aria-hidden="true" /> : null}
            </div>
          );
        })
      )}
    </div>
  );

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        id={id}
        role="combobox"
        className={className === undefined ? 'mivora-dropdown' : `mivora-dropdown ${className}`}
        data-tone={tone}
        aria-label={label}
        aria-expanded={open}
        aria-haspopup="listbox"
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open && activeIndex !== NO_OPTION ? optionId(activeIndex) : undefined}
        aria-required={required ? true : undefined}
        disabled={disabled}
        onClick={(event) => {
          event.currentTarget.focus();
          if (open) closeList();
          else openList(defaultActiveIndex(options, current));
        }}
        onKeyDown={handleKeyDown}
        onFocus={() => {
          typeaheadRef.current = null;
        }}
        onBlur={closeList}
      >
        {icon}
        <span className="mivora-dropdown-value">{selected?.label ?? placeholder}</span>
        <ChevronDown className="mivora-dropdown-chevron" size={CHEVRON_SIZE_PX} aria-hidden="true" />
      </button>
      {name === undefined ? null : <input type="hidden" name={name} value={current} disabled={disabled} />}
      {open && listHost !== null ? createPortal(list, listHost) : null}
    </>
  );
}
