// A section or column on the canvas: its header with the move button, title
// field and buttons, the grab strips along its edges, the placeholder of an
// empty column and the resize handle. Only those parts take the pointer; the
// frame lets everything else through to the canvas. Every change goes to the
// window through the section actions.

import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import {
  editedSectionTitle,
  keyResizedColumn,
  kSectionTitleMaxLength,
  movedSection,
  nudgedSection,
  resizedSection,
  sectionKindWord,
} from '../board/sections';
import type { Point } from '../board/geometry';
import type { Id, Section } from '../model/document';
import { menuShiftInside, pastThreshold } from './canvasCore';
import { ToneDots } from './cards/ToneControls';

/** What a section on the canvas can ask of the window. */
export interface SectionActions {
  selectSection(id: Id): void;
  /** A committed move, resize, title, tone or collapse change. */
  updateSection(section: Section): void;
  removeSection(id: Id): void;
  /** Turns a frame into a column of the cards entirely inside it. */
  convertSection(id: Id): void;
  addNoteToColumn(columnId: Id): void;
  addChecklistToColumn(columnId: Id): void;
  /** Whether voice notes can be recorded here; asked when the column options open. */
  offersVoiceNotes(): boolean;
  /** Starts recording a voice note that lands at the end of the column. */
  addVoiceNoteToColumn(columnId: Id): void;
  /** Asks for the confirmation before the column goes with its cards. */
  deleteColumnWithCards(columnId: Id): void;
  /** Shows a frame being moved or resized with its contents, without an undo step. */
  previewSection(section: Section): void;
  /** Ends the frame's live preview: the section given is kept as one undo step, none puts the board back. */
  endSectionPreview(section: Section | undefined): void;
  duplicateSection(columnId: Id): void;
  /** Starts a connection from the column's right side. */
  connectColumn(columnId: Id): void;
}

export interface SectionViewProps {
  readonly section: Section;
  readonly zoom: number;
  readonly hand: boolean;
  readonly selected: boolean;
  readonly dropTarget: boolean;
  /** An expanded column none of whose cards is drawn in it. */
  readonly empty: boolean;
  readonly actions: SectionActions;
}

const PRIMARY_BUTTON = 0;
/** Parts of the header that keep their own pointer input. */
const OWN_INPUT = 'input, button';
/** React Flow leaves presses on these to the element. */
const NO_LIBRARY_GESTURE = 'nodrag nopan';

type GestureKind = 'move' | 'resize';

const NO_SHIFT: Point = { x: 0, y: 0 };

interface SectionGesture {
  readonly kind: GestureKind;
  readonly pointerId: number;
  readonly startX: number;
  readonly startY: number;
  readonly element: Element;
  /** The section as it was when the gesture began; a frame's live preview moves the stored one. */
  readonly origin: Section;
}

function capitalised(word: string): string {
  return `${word.charAt(0).toUpperCase()}${word.slice(1)}`;
}

/** The move and resize gestures: nothing until the pointer has gone 4 pixels, then a live preview, committed on release. */
function useSectionGesture(section: Section, zoom: number, hand: boolean, actions: SectionActions) {
  const [preview, setPreview] = useState<Section | undefined>(undefined);
  const gestureRef = useRef<SectionGesture | undefined>(undefined);
  const previewRef = useRef<Section | undefined>(undefined);
  const endRef = useRef<(commit: boolean) => void>(() => undefined);

  // A frame carries its contents while it moves, so its preview is shown on the board itself.
  const frame = section.layout !== 'vertical';
  const show = (next: Section | undefined) => {
    previewRef.current = next;
    setPreview(next);
    if (frame && next !== undefined) actions.previewSection(next);
  };

  endRef.current = (commit: boolean) => {
    const gesture = gestureRef.current;
    if (gesture === undefined) return;
    gestureRef.current = undefined;
    if (gesture.element.hasPointerCapture?.(gesture.pointerId)) gesture.element.releasePointerCapture(gesture.pointerId);
    const finished = previewRef.current;
    show(undefined);
    if (finished === undefined) return;
    if (frame) actions.endSectionPreview(commit ? finished : undefined);
    else if (commit) actions.updateSection(finished);
  };

  useEffect(() => {
    const cancel = () => endRef.current(false);
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && gestureRef.current !== undefined) cancel();
    };
    window.addEventListener('blur', cancel);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('blur', cancel);
      window.removeEventListener('keydown', onKey, true);
    };
  }, []);

  useEffect(() => {
    if (hand) endRef.current(false);
  }, [hand]);

  const begin = (kind: GestureKind, event: ReactPointerEvent<HTMLElement>, focusTarget: HTMLElement | null) => {
    if (hand || event.button !== PRIMARY_BUTTON || !event.isPrimary || gestureRef.current !== undefined) return;
    event.stopPropagation();
    event.preventDefault();
    actions.selectSection(section.id);
    focusTarget?.focus({ preventScroll: true });
    const element = event.currentTarget;
    element.setPointerCapture?.(event.pointerId);
    gestureRef.current = { kind, pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, element, origin: section };
  };

  const move = (event: ReactPointerEvent<HTMLElement>) => {
    const gesture = gestureRef.current;
    if (gesture === undefined || gesture.pointerId !== event.pointerId) return;
    const dx = event.clientX - gesture.startX;
    const dy = event.clientY - gesture.startY;
    if (previewRef.current === undefined && !pastThreshold(dx, dy)) return;
    const change = gesture.kind === 'move' ? movedSection : resizedSection;
    show(change(gesture.origin, dx / zoom, dy / zoom));
  };

  const handlers = {
    onPointerMove: move,
    onPointerUp: (event: ReactPointerEvent<HTMLElement>) => {
      if (gestureRef.current?.pointerId === event.pointerId) endRef.current(true);
    },
    onPointerCancel: () => endRef.current(false),
    onLostPointerCapture: () => endRef.current(false),
  };
  return { preview, begin, handlers };
}

function TitleField({ section, kind, hand, actions }: {
  readonly section: Section;
  readonly kind: string;
  readonly hand: boolean;
  readonly actions: SectionActions;
}) {
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const restoringRef = useRef(false);
  return (
    <input
      className={`section-title-field ${NO_LIBRARY_GESTURE}`}
      aria-label={`${capitalised(kind)} title`}
      maxLength={kSectionTitleMaxLength}
      readOnly={hand}
      spellCheck={false}
      value={draft ?? section.title}
      onFocus={() => setDraft(section.title)}
      onChange={(event) => setDraft(event.target.value)}
      onKeyDown={(event) => {
        if (event.nativeEvent.isComposing) return;
        if (event.key === 'Enter') event.currentTarget.blur();
        if (event.key === 'Escape') {
          event.stopPropagation();
          restoringRef.current = true;
          event.currentTarget.blur();
        }
      }}
      onBlur={() => {
        const edited = restoringRef.current || draft === undefined ? undefined : editedSectionTitle(section, draft);
        restoringRef.current = false;
        setDraft(undefined);
        if (edited !== undefined) actions.updateSection({ ...section, title: edited });
      }}
    />
  );
}

/** The options of a selected column; a press outside it or Escape closes it, Escape back to its button. */
function ColumnOptions({ section, zoom, actions }: {
  readonly section: Section;
  readonly zoom: number;
  readonly actions: SectionActions;
}) {
  const [open, setOpen] = useState(false);
  const [shift, setShift] = useState(NO_SHIFT);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const collapsed = section.collapsed === true;
  // Measured where it was drawn without a shift, so that each measure starts from the same place.
  useLayoutEffect(() => {
    const menu = menuRef.current;
    const canvas = menu?.closest('.board-canvas');
    const button = buttonRef.current;
    if (!open || menu === null || canvas === null || canvas === undefined || button === null) return;
    const drawn = menu.getBoundingClientRect();
    const natural = { left: drawn.left - shift.x, right: drawn.right - shift.x, top: drawn.top - shift.y, bottom: drawn.bottom - shift.y };
    const next = menuShiftInside(natural, button.getBoundingClientRect(), canvas.getBoundingClientRect());
    if (next.x !== shift.x || next.y !== shift.y) setShift(next);
  }, [open, zoom, section.x, section.y, section.w]);
  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (menuRef.current?.contains(target) !== true && buttonRef.current?.contains(target) !== true) setOpen(false);
    };
    window.addEventListener('pointerdown', onPointerDown, true);
    return () => window.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);
  const choose = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="section-options"
        aria-label="Column options"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
      >
        ⋯
      </button>
      {open ? (
        <div
          ref={menuRef}
          className={`column-options-menu ${NO_LIBRARY_GESTURE}`}
          role="menu"
          aria-label="Column options"
          // The menu keeps its screen size at every zoom; the shift, in screen pixels, keeps it inside the canvas.
          style={{ transform: `scale(${1 / zoom}) translate(${shift.x}px, ${shift.y}px)` }}
          onPointerDown={(event) => event.stopPropagation()}
          onKeyDown={(event) => {
            if (event.key !== 'Escape') return;
            event.stopPropagation();
            setOpen(false);
            buttonRef.current?.focus();
          }}
        >
          <div className="column-colors" role="group" aria-label="Column colors">
            <ToneDots
              tone={section.tone}
              withDefault
              onColor={(tone) => {
                const { tone: _dropped, ...untoned } = section;
                actions.updateSection(tone === undefined ? untoned : { ...section, tone });
              }}
            />
          </div>
          <button type="button" role="menuitem" disabled={collapsed} onClick={choose(() => actions.addNoteToColumn(section.id))}>
            Add note
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={collapsed}
            onClick={choose(() => actions.addChecklistToColumn(section.id))}
          >
            Add checklist
          </button>
          {actions.offersVoiceNotes() ? (
            <button
              type="button"
              role="menuitem"
              disabled={collapsed}
              onClick={choose(() => actions.addVoiceNoteToColumn(section.id))}
            >
              Add voice note
            </button>
          ) : null}
          <button type="button" role="menuitem" onClick={choose(() => actions.duplicateSection(section.id))}>
            Duplicate column
          </button>
          <button type="button" role="menuitem" onClick={choose(() => actions.connectColumn(section.id))}>
            Connect column
          </button>
          <button type="button" role="menuitem" onClick={choose(() => actions.deleteColumnWithCards(section.id))}>
            Delete column and cards…
          </button>
        </div>
      ) : null}
    </>
  );
}

export function SectionView({ section, zoom, hand, selected, dropTarget, empty, actions }: SectionViewProps) {
  const { preview, begin, handlers } = useSectionGesture(section, zoom, hand, actions);
  const moveButtonRef = useRef<HTMLButtonElement>(null);
  const shown = preview ?? section;
  const column = section.layout === 'vertical';
  const collapsed = column && section.collapsed === true;
  const kind = sectionKindWord(section);
  const title = section.title;

  const startMove = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.target instanceof Element && event.target.closest(OWN_INPUT) !== null) return;
    begin('move', event, moveButtonRef.current);
  };
  const keepFromCanvas = (event: React.SyntheticEvent) => event.stopPropagation();
  const onMoveKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    const moved = nudgedSection(section, event.key, event.shiftKey);
    if (moved === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    actions.updateSection(moved);
  };
  const onResizeKey = (event: KeyboardEvent<HTMLElement>) => {
    const resized = keyResizedColumn(section, event.key, event.shiftKey);
    if (resized === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    actions.updateSection(resized);
  };

  return (
    <section
      className={`board-section${column ? ' board-column' : ''}`}
      aria-label={title}
      data-section={section.id}
      data-managed={String(column)}
      data-selected={String(selected)}
      data-tone={section.tone}
      data-drop-target={dropTarget ? '' : undefined}
      data-hand={hand ? '' : undefined}
      style={{ left: shown.x, top: shown.y, width: shown.w, height: shown.h }}
      onClick={keepFromCanvas}
      onDoubleClick={keepFromCanvas}
    >
      <header className={`board-section-heading ${NO_LIBRARY_GESTURE}`} onPointerDown={startMove} {...handlers}>
        <button
          ref={moveButtonRef}
          type="button"
          className="section-move"
          title={`Drag to move ${kind} and contents`}
          aria-label={`Move ${kind} ${title}`}
          aria-pressed={selected}
          tabIndex={hand ? -1 : 0}
          onFocus={() => {
            if (!selected) actions.selectSection(section.id);
          }}
          onClick={() => actions.selectSection(section.id)}
          onKeyDown={onMoveKey}
        />
        <TitleField section={section} kind={kind} hand={hand} actions={actions} />
        {selected && !column ? (
          <button
            type="button"
            className="section-make-column"
            title="Arrange the cards entirely inside this frame in a column"
            onClick={() => actions.convertSection(section.id)}
          >
            Make column
          </button>
        ) : null}
        {column && selected ? <ColumnOptions section={section} zoom={zoom} actions={actions} /> : null}
        {column ? (
          <button
            type="button"
            className="section-collapse"
            aria-label={collapsed ? 'Expand column' : 'Collapse column'}
            aria-expanded={!collapsed}
            onClick={() => actions.updateSection({ ...section, collapsed: !collapsed })}
          >
            {collapsed ? '▸' : '▾'}
          </button>
        ) : null}
        <button
          type="button"
          className="section-remove"
          title={column ? 'Release cards and remove column' : 'Remove section frame'}
          aria-label={`Remove ${kind} ${title}`}
          onClick={() => actions.removeSection(section.id)}
        >
          ×
        </button>
      </header>
      {hand
        ? null
        : (['left', 'right', 'bottom'] as const).map((edge) => (
            <span
              key={edge}
              className={`section-edge section-edge-${edge} ${NO_LIBRARY_GESTURE}`}
              aria-hidden="true"
              onPointerDown={(event) => begin('move', event, moveButtonRef.current)}
              {...handlers}
            />
          ))}
      {column && !collapsed && empty ? (
        <div className={`section-empty ${NO_LIBRARY_GESTURE}`} onPointerDown={keepFromCanvas}>
          <span>{dropTarget ? 'Release to add' : 'Drop a card here'}</span>
          <button type="button" onClick={() => actions.addNoteToColumn(section.id)}>
            Add note
          </button>
        </div>
      ) : null}
      {collapsed ? null : (
        <span
          role="button"
          className={`section-resize ${NO_LIBRARY_GESTURE}`}
          title={column ? 'Drag to change column width' : 'Drag to resize section'}
          aria-label={`Resize ${kind} ${title}`}
          tabIndex={hand ? -1 : 0}
          onPointerDown={(event) => begin('resize', event, null)}
          onKeyDown={onResizeKey}
          {...handlers}
        />
      )}
    </section>
  );
}
