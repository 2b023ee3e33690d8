// What every card of an engine reads besides its own placement and material.
// The callbacks sit behind one object that never changes, and the camera
// reaches cards only as its zoom band, so a card redraws only when its own
// data, the selection or the zoom band does.

import { createContext, useContext, useMemo, useRef } from 'react';
import type { ZoomBand } from '../board/cards';
import type { CanvasBoard } from '../board/layout';
import type { Id, WorkspaceDocument } from '../model/document';
import type { BoardDrawing } from './canvasCore';
import type { CardActions, EngineId, EngineInput } from './engineInput';
import type { SectionActions } from './SectionView';

export interface CanvasContextValue {
  readonly engine: EngineId;
  readonly doc: WorkspaceDocument;
  /** The board as laid out, columns included. */
  readonly board: CanvasBoard;
  readonly columnMembers: ReadonlySet<Id>;
  /** Stack id to the number its head shows. */
  readonly stackSizes: ReadonlyMap<Id, number>;
  /** The zoom only as far as cards care: a pan or zoom inside one band leaves the context as it is. */
  readonly zoomBand: ZoomBand;
  readonly selected: readonly Id[];
  readonly selectedEdge: Id | undefined;
  readonly hand: boolean;
  readonly editing: Id | undefined;
  readonly focusBody: Id | undefined;
  /** The stack a held drag would join (React Flow engine). */
  readonly stackTarget: Id | undefined;
  /** The material a voice note is recording into now. */
  readonly recording: Id | undefined;
  readonly actions: CardActions;
}

export const CanvasContext = createContext<CanvasContextValue | undefined>(undefined);

export function useCanvas(): CanvasContextValue {
  const value = useContext(CanvasContext);
  if (value === undefined) throw new Error('A card is drawn only inside a canvas engine');
  return value;
}

/** The context an engine gives its cards, made anew only when something cards read has changed. */
export function useCanvasContextValue(
  engine: EngineId,
  input: EngineInput,
  drawing: BoardDrawing,
  zoomBand: ZoomBand,
  stackTarget: Id | undefined,
  actions: CardActions,
): CanvasContextValue {
  return useMemo(
    () => ({
      engine,
      doc: input.doc,
      board: drawing.board,
      columnMembers: drawing.columnMembers,
      stackSizes: drawing.stackSizes,
      zoomBand,
      selected: input.selected,
      selectedEdge: input.selectedEdge,
      hand: input.hand,
      editing: input.editing,
      focusBody: input.focusBody,
      stackTarget,
      recording: input.recording,
      actions,
    }),
    [
      engine,
      input.doc,
      drawing,
      zoomBand,
      input.selected,
      input.selectedEdge,
      input.hand,
      input.editing,
      input.focusBody,
      stackTarget,
      input.recording,
      actions,
    ],
  );
}

const ACTION_NAMES = [
  'open',
  'openReference',
  'editNote',
  'toggleStack',
  'beginText',
  'draftText',
  'endText',
  'growNote',
  'editCanvasObject',
  'fillSlot',
  'resize',
] as const satisfies readonly (keyof CardActions)[];

/** One object for the whole life of the engine whose members call the latest actions given. */
export function useStableActions(latest: CardActions): CardActions {
  const latestRef = useRef(latest);
  latestRef.current = latest;
  const stableRef = useRef<CardActions | undefined>(undefined);
  stableRef.current ??= Object.fromEntries(
    ACTION_NAMES.map((name) => [
      name,
      (...args: unknown[]) => (latestRef.current[name] as (...a: unknown[]) => void)(...args),
    ]),
  ) as unknown as CardActions;
  return stableRef.current;
}

const SECTION_ACTION_NAMES = [
  'selectSection',
  'updateSection',
  'removeSection',
  'convertSection',
  'addNoteToColumn',
  'addChecklistToColumn',
  'duplicateSection',
  'connectColumn',
  'offersVoiceNotes',
  'addVoiceNoteToColumn',
  'deleteColumnWithCards',
  'previewSection',
  'endSectionPreview',
] as const satisfies readonly (keyof SectionActions)[];

/** The section actions as one object for the life of the engine, so the sections layer redraws only for its data. */
export function useStableSectionActions(latest: SectionActions): SectionActions {
  const latestRef = useRef(latest);
  latestRef.current = latest;
  const stableRef = useRef<SectionActions | undefined>(undefined);
  stableRef.current ??= Object.fromEntries(
    SECTION_ACTION_NAMES.map((name) => [
      name,
      (...args: unknown[]) => (latestRef.current[name] as (...a: unknown[]) => void)(...args),
    ]),
  ) as unknown as SectionActions;
  return stableRef.current;
}

type Callbacks = Record<string, (...args: never[]) => unknown>;

/**
 * Functions that keep their identity for the life of the component and call
 * the latest ones given, so props of memoised children stay equal from one
 * render to the next. The names must stay the same.
 */
export function useStableCallbacks<T extends Callbacks>(latest: T): T {
  const latestRef = useRef(latest);
  latestRef.current = latest;
  const stableRef = useRef<T | undefined>(undefined);
  stableRef.current ??= Object.fromEntries(
    Object.keys(latest).map((name) => [name, (...args: unknown[]) => (latestRef.current[name] as (...a: unknown[]) => unknown)(...args)]),
  ) as unknown as T;
  return stableRef.current;
}
