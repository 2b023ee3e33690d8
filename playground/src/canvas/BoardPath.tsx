// The header's way back up the board path, and the board's name field. Both
// are drawn by the workspace window's header; opening and renaming are its.

import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { backToLabel, isPlainLeftClick, kBoardPathTexts, kUntitledBoardTitle, type TrailParent } from '../board/navigation';
import type { Id } from '../model/document';
import './boardPath.css';

export interface BoardPathNavProps {
  /** The boards above the shown one, root first. */
  readonly parents: readonly TrailParent[];
  readonly onOpen: (id: Id, path: readonly Id[]) => void;
  /** In the browser edition each board has an address; links then open it. */
  readonly address?: (id: Id) => string;
}

/** A button, or a link when boards have addresses; a plain left click on the link stays in the page. */
function PathLink({ parent, address, onOpen, className, children }: {
  readonly parent: TrailParent;
  readonly address: ((id: Id) => string) | undefined;
  readonly onOpen: (id: Id, path: readonly Id[]) => void;
  readonly className?: string;
  readonly children: ReactNode;
}) {
  const open = () => onOpen(parent.id, parent.path);
  if (address === undefined) {
    return (
      <button type="button" className={className} aria-label={backToLabel(parent.title)} onClick={open}>
        {children}
      </button>
    );
  }
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isPlainLeftClick(event)) return;
    event.preventDefault();
    open();
  };
  return (
    <a className={className} href={address(parent.id)} aria-label={backToLabel(parent.title)} onClick={onClick}>
      {children}
    </a>
  );
}

/** The other parents, root down, in a menu that closes on a press or focus outside and on Escape. */
function AncestorsMenu({ parents, address, onOpen }: {
  readonly parents: readonly TrailParent[];
  readonly address: ((id: Id) => string) | undefined;
  readonly onOpen: (id: Id, path: readonly Id[]) => void;
}) {
  const menuRef = useRef<HTMLDetailsElement>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (event.target instanceof Node && menuRef.current?.contains(event.target) !== true) setOpen(false);
    };
    window.addEventListener('pointerdown', onPointerDown, true);
    return () => window.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);
  return (
    <details
      ref={menuRef}
      className="board-ancestors"
      open={open}
      onToggle={(event) => setOpen(event.currentTarget.open)}
      onBlur={(event) => {
        if (!(event.relatedTarget instanceof Node) || !event.currentTarget.contains(event.relatedTarget)) setOpen(false);
      }}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || !open) return;
        event.stopPropagation();
        setOpen(false);
        menuRef.current?.querySelector<HTMLElement>('summary')?.focus();
      }}
    >
      <summary aria-label={kBoardPathTexts.higherLevelBoards} title={kBoardPathTexts.higherLevelBoards}>
        …
      </summary>
      <div className="board-ancestors-list" role="group">
        {parents.map((parent) => (
          <PathLink
            key={parent.id}
            parent={parent}
            address={address}
            onOpen={(id, path) => {
              setOpen(false);
              onOpen(id, path);
            }}
          >
            {parent.title}
          </PathLink>
        ))}
      </div>
    </details>
  );
}

export function BoardPathNav({ parents, onOpen, address }: BoardPathNavProps) {
  const nearest = parents.at(-1);
  if (nearest === undefined) return null;
  const others = parents.slice(0, -1);
  return (
    <nav className="board-path" aria-label="Board path">
      <PathLink parent={nearest} address={address} onOpen={onOpen} className="board-parent-return">
        <span aria-hidden="true">← </span>
        {kBoardPathTexts.backTo}
        <strong>{nearest.title}</strong>
      </PathLink>
      {others.length > 0 ? <AncestorsMenu parents={others} address={address} onOpen={onOpen} /> : null}
    </nav>
  );
}

/** As long a name as the new-board dialog takes. */
const kBoardNameMaxLength = 100;

export interface BoardNameFieldProps {
  readonly title: string;
  /** The name as typed; the reducer trims it and ignores an empty or unchanged one. */
  readonly onRename: (title: string) => void;
}

/** The board's name: a draft from focus to blur, sent on blur; Escape puts the stored name back. */
export function BoardNameField({ title, onRename }: BoardNameFieldProps) {
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const restoringRef = useRef(false);
  const shown = draft ?? title;
  return (
    <label className="board-name">
      <input
        aria-label={kBoardPathTexts.boardName}
        placeholder={kUntitledBoardTitle}
        maxLength={kBoardNameMaxLength}
        spellCheck={false}
        value={shown}
        onFocus={() => setDraft(title)}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.nativeEvent.isComposing) return;
          if (event.key === 'Enter') event.currentTarget.blur();
          if (event.key === 'Escape') {
            restoringRef.current = true;
            event.currentTarget.blur();
          }
        }}
        onBlur={() => {
          const typed = draft;
          const restoring = restoringRef.current;
          restoringRef.current = false;
          setDraft(undefined);
          if (!restoring && typed !== undefined) onRename(typed);
        }}
      />
      {/* The hidden copy gives the field the width of its text. */}
      <span className="board-name-sizer" aria-hidden="true">
        {shown || kUntitledBoardTitle}
      </span>
    </label>
  );
}
