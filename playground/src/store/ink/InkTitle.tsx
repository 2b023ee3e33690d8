// The one-line title of a note or document: a heading edited as plain text.

import { useLayoutEffect, useRef, type FormEvent, type KeyboardEvent } from 'react';

export interface InkTitleProps {
  readonly value: string;
  readonly label: string;
  readonly placeholder?: string;
  readonly className?: string;
  readonly readOnly?: boolean;
  readonly onBegin?: () => void;
  readonly onChange?: (title: string) => void;
  readonly onEnd?: () => void;
}

export const TITLE_MAX_CHARS = 1_200;

/** A title is one line: pasted or dropped line breaks become spaces. */
export function titleText(text: string): string {
  return text.replace(/\r\n|\r|\n/g, ' ').slice(0, TITLE_MAX_CHARS);
}

function placeCaretAtEnd(element: HTMLElement): void {
  const selection = element.ownerDocument.getSelection();
  if (selection === null) return;
  selection.selectAllChildren(element);
  selection.collapseToEnd();
}

export function InkTitle({ value, label, placeholder = 'Untitled', className = '', readOnly = false, onBegin, onChange, onEnd }: InkTitleProps) {
  const headingRef = useRef<HTMLHeadingElement>(null);

  // The text is set here rather than rendered as a child, so that React never
  // rewrites the node under the caret while the user types.
  useLayoutEffect(() => {
    const heading = headingRef.current;
    if (heading !== null && heading.textContent !== value) heading.textContent = value;
  }, [value]);

  const handleInput = (event: FormEvent<HTMLHeadingElement>) => {
    const heading = event.currentTarget;
    const typed = heading.textContent ?? '';
    const title = titleText(typed);
    if (title !== typed) {
      heading.textContent = title;
      placeCaretAtEnd(heading);
    }
    onChange?.(title);
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLHeadingElement>) => {
    event.stopPropagation();
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    event.preventDefault();
    event.currentTarget.blur();
  };

  return (
    <h1
      ref={headingRef}
      className={['ink-title', className].filter((name) => name !== '').join(' ')}
      aria-label={label}
      data-placeholder={placeholder}
      contentEditable={readOnly ? false : 'plaintext-only'}
      suppressContentEditableWarning
      spellCheck
      tabIndex={0}
      onFocus={(event) => {
        if (readOnly) event.currentTarget.blur();
        else onBegin?.();
      }}
      onBlur={() => {
        if (!readOnly) onEnd?.();
      }}
      onInput={handleInput}
      onKeyDown={handleKeyDown}
    />
  );
}
