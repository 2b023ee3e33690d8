// The board canvas as the workspace window mounts it: it holds the selection
// and the writing state, turns the engine's calls and the board's keys into
// the window's commands and gesture operations, installs wheel zoom and Space
// panning, and draws the board with the chosen engine.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { isDarkSurface, validAppearance } from '../board/appearance';
import { clampZoom, toWorld } from '../board/camera';
import type { CameraStore } from '../board/cameraStore';
import { nearestSide } from '../board/connections';
import type { Point } from '../board/geometry';
import { kStackHoldMs } from '../board/groups';
import { columnNodes, isColumn, kColumnContentTopUnits, kColumnPaddingUnits, layoutColumns } from '../board/layout';
import { CommandReducer } from '../model/reducer';
import { ownMember, type BoardAppearance, type BoardView, type EdgeSide, type Id, type WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import type { Command } from '../model/reducer';
import {
  addCardToColumn,
  beginLink,
  connectPlacements,
  confirmStack,
  convertSection,
  dissolveStack,
  dropStack,
  offerStack,
  toggleStack,
  duplicateSection,
  newNote,
  pickPlacement,
  removeSection,
  selectSection,
  updateSection,
  type ActionResult,
  type BoardActionContext,
  type Linking,
  type StackProposal,
} from '../shell/actions/boardActions';
import { StackProposalHint } from '../shell/actions/ConnectionTools';
import type { BoardKeyTargets } from '../shell/actions/boardKeys';
import { boardKeyResult } from '../shell/actions/installWindowKeys';
import type { KeyCommand, WindowKeyState } from '../shell/actions/windowKeys';
import { isClosing } from '../shell/closingGate';
import { mountedCardCount, registerLabCanvas } from '../shell/mivoraLab';
import type { BoardGestures } from './boardGestures';
import { BoardSurface } from './BoardSurface';
import { attachWheelZoom, useSpacePan } from './cameraInput';
import { UNMEASURED_CANVAS, resizeChange } from './canvasCore';
import { NO_COLUMN_DRAG, columnDragState, columnDrop, isColumnInvolved, type ColumnDragState } from './columnDrag';
import { ColumnDeletion } from './ColumnDeletion';
import { DomEngine } from './DomEngine';
import { StackTray, stackMembers } from './StackTray';
import type { CameraHandle, EngineId, EngineInput } from './engineInput';
import { FlowEngine } from './FlowEngine';
import { useBoardMotion } from './overview/useBoardMotion';
import { WithCamera } from './useCamera';
import './canvas.css';

export interface BoardCanvasProps {
  readonly engine: EngineId;
  readonly document: WorkspaceDocument;
  /** The live camera of the shown board; the canvas sets it, and follows what the window sets. */
  readonly camera: CameraStore;
  readonly commitCommand: (command: Command) => void;
  readonly gestures: BoardGestures;
  /** The board's keys, installed by the window; the canvas answers them while it is on the screen. */
  readonly boardKeys: BoardKeyTargets;
  readonly beginText: (materialId: Id, placementId?: Id) => void;
  readonly draftText: (materialId: Id, fields: Partial<Material>) => void;
  readonly endText: () => void;
  /** Opens a material in the reader, or a board card's board; absent while the window has no reader. */
  readonly open?: (materialId: Id) => void;
  /** A card control's media or source action; without it the control opens the material. */
  readonly openReference?: (materialId: Id, fromExcerpt: boolean, action: string) => void;
  /** Lets the user choose a file for an empty image or file slot; absent while the window offers none. */
  readonly fillSlot?: (material: Material) => void;
  /** How long dragged cards rest on a card before a release stacks them. */
  readonly stackHoldMs?: number;
  /** The window's undo and redo, reached by their keys. */
  readonly undo?: () => void;
  readonly redo?: () => void;
  /** Says a board action's outcome in the window's live region. */
  readonly announce?: (text: string) => void;
  /** Whether a dialog of the window is open; it then takes every key. */
  readonly dialogOpen?: () => boolean;
  /** The material a voice note is recording into now: its card shows the recording instead of a player. */
  readonly recording?: Id;
  /** The canvas lab: lab-only textures are painted. */
  readonly lab?: boolean;
  /** An appearance being tried in the appearance controls, painted instead of the board's own. */
  readonly previewAppearance?: BoardAppearance;
  /** Starts recording a voice note into a column; absent where voice notes cannot be recorded. */
  readonly startVoiceNote?: (point: Point, sectionId: Id) => void;
  /** The hand tool chosen in the window's tools: the board pans instead of editing. */
  readonly handTool?: boolean;
  /** The window's floating tools over the board, drawn from the canvas state. */
  readonly tools?: (canvas: CanvasToolsHandle) => ReactNode;
}

/** What the window's floating tools read of the canvas, and how they run board actions on it. */
export interface CanvasToolsHandle {
  readonly selected: readonly Id[];
  readonly selectedEdge: Id | undefined;
  readonly selectedSection: Id | undefined;
  readonly linking: Linking | undefined;
  readonly editing: Id | undefined;
  readonly navigating: boolean;
  readonly context: () => BoardActionContext;
  readonly apply: (result: ActionResult) => void;
}

const NO_STACKS: readonly Id[] = [];

/** React Flow measures through ResizeObserver; a page without it gets the DOM engine, which works without. */
function drawableEngine(engine: EngineId): EngineId {
  return typeof ResizeObserver === 'undefined' ? 'dom' : engine;
}

function boundedView(view: BoardView): BoardView {
  return { x: view.x, y: view.y, zoom: clampZoom(view.zoom) };
}

function sameColumnDrag(a: ColumnDragState, b: ColumnDragState): boolean {
  return (
    a.target?.sectionId === b.target?.sectionId &&
    a.target?.index === b.target?.index &&
    a.target?.y === b.target?.y &&
    a.cameOut.length === b.cameOut.length &&
    a.cameOut.every((id, index) => id === b.cameOut[index])
  );
}

function isImage(document: WorkspaceDocument, placementId: Id): boolean {
  const placement = document.placements.find((each) => each.id === placementId);
  return placement !== undefined && ownMember(document.objects, placement.objectId)?.kind === 'image';
}

export function BoardCanvas(props: BoardCanvasProps) {
  const { engine, document: doc, camera, commitCommand, gestures } = props;
  const canvasRef = useRef<HTMLDivElement>(null);
  const [selected, setSelected] = useState<readonly Id[]>([]);
  const [selectedEdge, setSelectedEdge] = useState<Id | undefined>(undefined);
  const [selectedSection, setSelectedSection] = useState<Id | undefined>(undefined);
  const [editing, setEditing] = useState<Id | undefined>(undefined);
  const [columnDrag, setColumnDrag] = useState<ColumnDragState>(NO_COLUMN_DRAG);
  const [linking, setLinking] = useState<Linking | undefined>(undefined);
  const [deletingColumn, setDeletingColumn] = useState<Id | undefined>(undefined);
  const [stackTray, setStackTray] = useState<Id | undefined>(undefined);
  const [stackProposal, setStackProposal] = useState<StackProposal | undefined>(undefined);
  // Whether a frame's move or resize is being shown on the board as a running gesture.
  const sectionPreviewRef = useRef(false);
  const handleRef = useRef<CameraHandle | undefined>(undefined);
  const propsRef = useRef(props);
  propsRef.current = props;
  const docRef = useRef(doc);
  docRef.current = doc;

  const { navigating } = useSpacePan(props.handTool ?? false, canvasRef, true);
  const motion = useBoardMotion(canvasRef, camera, doc);
  // Where N puts a new note: the pointer's last board position over the canvas.
  const pointerRef = useRef<Point | undefined>(undefined);

  const setViewport = (view: BoardView) => {
    propsRef.current.camera.set(boundedView(view));
  };
  const setViewportRef = useRef(setViewport);
  setViewportRef.current = setViewport;

  // Cards, a connection and a section are selected one kind at a time.
  const select = (ids: readonly Id[]) => {
    setSelected(ids);
    setSelectedEdge(undefined);
    setSelectedSection(undefined);
  };

  useEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return undefined;
    return attachWheelZoom(
      canvas,
      () => handleRef.current?.getViewport() ?? camera.get(),
      (view) => {
        const handle = handleRef.current;
        if (handle === undefined) setViewportRef.current(view);
        else handle.setViewport(boundedView(view), { duration: 0 });
      },
      camera.setEasing,
    );
  }, [engine, camera]);

  useEffect(() => {
    if (!navigating) return;
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && canvasRef.current?.contains(focused)) focused.blur();
    setEditing(undefined);
    setStackProposal(undefined);
  }, [navigating]);

  useEffect(() => {
    if (stackProposal === undefined) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setStackProposal(undefined);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [stackProposal]);

  useEffect(() => {
    if (linking === undefined) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setLinking(undefined);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [linking]);

  useEffect(() => {
    registerLabCanvas({
      setViewport: (view) => setViewportRef.current(view),
      select: (ids) => select([...ids]),
      command: (command) => propsRef.current.commitCommand(command as Command),
      mounted: mountedCardCount,
    });
  });
  useEffect(() => () => registerLabCanvas(undefined), []);

  const startResize: EngineInput['resize'] = (placementId, pointer) => {
    const placement = layoutColumns(docRef.current).placements.find((each) => each.id === placementId);
    if (placement === undefined) return;
    const zoom = camera.get().zoom;
    const keepImageAspect = isImage(docRef.current, placementId);
    gestures.start();
    const stopListening = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', onCancel);
    };
    const onMove = (event: PointerEvent) => {
      const change = resizeChange(
        placement,
        event.clientX - pointer.clientX,
        event.clientY - pointer.clientY,
        zoom,
        keepImageAspect || event.shiftKey,
      );
      gestures.preview({ [placementId]: change }, true);
    };
    const onUp = () => {
      stopListening();
      gestures.finish();
    };
    const onCancel = () => {
      stopListening();
      gestures.cancel();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    window.addEventListener('keydown', onKey);
    window.addEventListener('blur', onCancel);
  };

  const openMaterial = (materialId: Id) => props.open?.(materialId);

  const actionContext = (selection: readonly Id[]): BoardActionContext => {
    const box = canvasRef.current?.getBoundingClientRect();
    const measured = box !== undefined && box.width > 0 && box.height > 0;
    return {
      document: docRef.current,
      selection,
      expanded: NO_STACKS,
      camera: camera.get(),
      canvas: measured ? { width: box.width, height: box.height } : UNMEASURED_CANVAS,
      newId: () => crypto.randomUUID(),
    };
  };

  // The part of a board action's result the canvas keeps: the command, the
  // selection and which card is written in or opened.
  const applyAction = (result: ActionResult) => {
    if (result.cancelGesture === true) gestures.cancel();
    // Moves show for alignment and distribution; a new stack shows as cards gathering instead.
    const movesShown = result.animate === true && result.replace === undefined;
    if (result.command !== undefined || result.replace !== undefined) motion.expectChange(movesShown);
    if (result.command !== undefined) commitCommand(result.command);
    if (result.replace !== undefined) gestures.replace(result.replace.base, result.replace.document);
    if (result.clearStackProposal === true) setStackProposal(undefined);
    if (result.stackTray !== undefined) setStackTray(result.stackTray ?? undefined);
    if (result.selection !== undefined) select(result.selection);
    if (result.selectedConnection !== undefined) setSelectedEdge(result.selectedConnection ?? undefined);
    if (result.selectedSection !== undefined) setSelectedSection(result.selectedSection ?? undefined);
    if (result.endText === true) setEditing(undefined);
    if (result.linking !== undefined) setLinking(result.linking ?? undefined);
    if (result.editInPlace !== undefined) setEditing(result.editInPlace);
    if (result.openMaterial !== undefined) openMaterial(result.openMaterial);
    if (result.camera !== undefined) setViewport(result.camera);
    if (result.announce !== undefined) propsRef.current.announce?.(result.announce);
  };

  const keyState = (): WindowKeyState => ({
    closing: isClosing(),
    syncedSavePending: false,
    dialogOpen: deletingColumn !== undefined || stackTray !== undefined || (propsRef.current.dialogOpen?.() ?? false),
    screen: 'board',
    navigating,
    boardEmpty: docRef.current.placements.length === 0,
    selectionCount: selected.length,
  });
  const runKey = (command: KeyCommand) => {
    if (command.type === 'undo' || command.type === 'redo') motion.expectChange(true);
    if (command.type === 'undo') propsRef.current.undo?.();
    else if (command.type === 'redo') propsRef.current.redo?.();
    else {
      const result = boardKeyResult(command, actionContext(selected), pointerRef.current);
      if (result !== undefined) applyAction(result);
    }
  };
  // The canvas takes the keys once; each key reads this render's state.
  const keysRef = useRef({ keyState, runKey });
  keysRef.current = { keyState, runKey };
  useEffect(
    () =>
      props.boardKeys.attach({
        state: () => keysRef.current.keyState(),
        run: (command) => keysRef.current.runKey(command),
      }),
    [props.boardKeys],
  );

  const trackPointer = (event: ReactPointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    pointerRef.current = toWorld({ x: event.clientX - box.left, y: event.clientY - box.top }, camera.get());
  };
  const connect = (from: Id, to: Id, fromSide: EdgeSide | undefined, toSide: EdgeSide | undefined) =>
    applyAction(
      connectPlacements(actionContext(selected), linking, {
        from,
        to,
        ...(fromSide && { fromSide }),
        ...(toSide && { toSide }),
      }),
    );

  const linkedNote = (origin: Id, point: Point, side: EdgeSide) =>
    applyAction(newNote(actionContext(selected), { kind: 'note', point, linkFrom: { source: origin, side } }));

  // While a connection waits for its other end, a press on a card or a column
  // joins it at the side nearest the pointer, and a press on blank canvas (or
  // on a freeform frame, which lets presses through) makes a linked note.
  const finishPendingLink = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (linking === undefined || navigating || event.button !== 0 || !(event.target instanceof Element)) return;
    if (event.target.closest('.react-flow__handle') !== null || event.target.closest('[data-engine]') === null) return;
    // A card takes the press wherever it lands, its text included; elsewhere controls keep theirs.
    const onCard = event.target.closest('[data-placement]') !== null;
    if (!onCard && event.target.closest('button, input, textarea, select, a') !== null) return;
    const box = event.currentTarget.getBoundingClientRect();
    const point = toWorld({ x: event.clientX - box.left, y: event.clientY - box.top }, camera.get());
    const cardId = event.target.closest<HTMLElement>('[data-placement]')?.dataset.placement;
    const columnId = event.target.closest<HTMLElement>('[data-section][data-managed="true"]')?.dataset.section;
    event.stopPropagation();
    event.preventDefault();
    const laidOut = layoutColumns(docRef.current);
    const target =
      cardId !== undefined
        ? laidOut.placements.find((placement) => placement.id === cardId)
        : columnNodes(laidOut).find((column) => column.id === columnId);
    if (target === undefined) {
      linkedNote(linking.source, point, linking.side);
      return;
    }
    connect(linking.source, target.id, linking.side, nearestSide(target, point));
  };

  const selectedPlacements = selected.filter((id) => doc.placements.some((placement) => placement.id === id));

  const input: EngineInput = {
    doc,
    viewport: camera,
    readViewport: camera.get,
    setViewport,
    registerCamera: (handle) => {
      handleRef.current = handle;
    },
    selected: selectedPlacements.length === selected.length ? selected : selectedPlacements,
    select,
    pickPlacement: (id, shift, atPress) => applyAction(pickPlacement(actionContext(atPress), id, shift)),
    selectedEdge,
    selectEdge: (id) => {
      setSelectedEdge(id);
      if (id !== undefined) setSelected([]);
    },
    expanded: NO_STACKS,
    hand: navigating,
    onNew: (point: Point) => applyAction(newNote(actionContext(selected), { kind: 'note', point })),
    editing,
    focusBody: editing,
    start: gestures.start,
    preview: gestures.preview,
    finish: () => {
      setColumnDrag(NO_COLUMN_DRAG);
      gestures.finish();
    },
    cancel: () => {
      setColumnDrag(NO_COLUMN_DRAG);
      gestures.cancel();
    },
    dragSection: (ids, point, final, altHeld) => {
      const base = gestures.base() ?? gestures.current();
      if (!final) {
        const state = columnDragState(base, ids, point, altHeld);
        setColumnDrag((shown) => (sameColumnDrag(shown, state) ? shown : state));
        return isColumnInvolved(state);
      }
      setColumnDrag(NO_COLUMN_DRAG);
      const dropped = columnDrop(base, gestures.current(), ids, point, altHeld);
      if (dropped === undefined) return false;
      gestures.show(dropped);
      return true;
    },
    linkFrom: linking?.source,
    linkSide: linking?.side,
    beginLink: (id, side) => applyAction(beginLink(actionContext(selected), id, side)),
    connectPlacements: connect,
    newLinkedNote: linkedNote,
    dropStack: (ids, target) => applyAction(dropStack(actionContext(selected), ids, target, gestures.base())),
    offerStack: (ids, target) => setStackProposal(offerStack(actionContext(selected), ids, target, gestures.base())),
    stackHoldMs: props.stackHoldMs ?? kStackHoldMs,
    draggedSectionChildren: columnDrag.cameOut,
    columnDropLine: columnDrag.target,
    recording: props.recording,
    selectedSection,
    selectSection: (id) => {
      setSelectedEdge(undefined);
      applyAction(selectSection(id));
    },
    updateSection: (section) => applyAction(updateSection(actionContext(selected), section)),
    removeSection: (id) => applyAction(removeSection(id, selectedSection)),
    convertSection: (id) => applyAction(convertSection(actionContext(selected), id)),
    addNoteToColumn: (id) => applyAction(addCardToColumn(actionContext(selected), 'note', id)),
    addChecklistToColumn: (id) => applyAction(addCardToColumn(actionContext(selected), 'checklist', id)),
    duplicateSection: (id) => applyAction(duplicateSection(actionContext(selected), id)),
    connectColumn: (id) => applyAction(beginLink(actionContext(selected), id, 'right')),
    offersVoiceNotes: () => propsRef.current.startVoiceNote !== undefined,
    addVoiceNoteToColumn: (id) => {
      const column = docRef.current.sections?.find((section) => section.id === id);
      if (column === undefined || !isColumn(column) || column.collapsed === true) return;
      propsRef.current.startVoiceNote?.({ x: column.x + kColumnPaddingUnits, y: column.y + kColumnContentTopUnits }, id);
    },
    deleteColumnWithCards: (id) => setDeletingColumn(id),
    previewSection: (section) => {
      if (!sectionPreviewRef.current) gestures.start();
      sectionPreviewRef.current = true;
      const command = updateSection(actionContext(selected), section).command;
      const base = gestures.base() ?? gestures.current();
      if (command !== undefined) gestures.show(CommandReducer(base, command));
    },
    endSectionPreview: (section) => {
      if (!sectionPreviewRef.current) return;
      sectionPreviewRef.current = false;
      const command = section === undefined ? undefined : updateSection(actionContext(selected), section).command;
      const base = gestures.base();
      if (command === undefined || base === undefined) {
        gestures.cancel();
        return;
      }
      gestures.show(CommandReducer(base, command));
      gestures.finish();
    },
    open: openMaterial,
    openReference: (materialId, fromExcerpt, action) =>
      props.openReference === undefined ? openMaterial(materialId) : props.openReference(materialId, fromExcerpt, action),
    editNote: (placementId) => {
      setSelected([placementId]);
      setEditing(placementId);
    },
    toggleStack: (stackId) => applyAction(toggleStack(stackTray, stackId)),
    beginText: props.beginText,
    draftText: props.draftText,
    endText: () => {
      props.endText();
      setEditing(undefined);
    },
    growNote: (placementId, height) => gestures.preview({ [placementId]: { h: height } }),
    editCanvasObject: (materialId, fields) => commitCommand({ type: 'editCanvasObject', id: materialId, fields }),
    fillSlot: (material) => props.fillSlot?.(material),
    resize: startResize,
  };

  // Confirming while nothing happened since the drop makes the drag and the stack one undo step.
  const confirmProposal = (proposal: StackProposal) => {
    const context = actionContext(selected);
    const untouched = context.document === proposal.after && proposal.after !== proposal.base;
    const result = confirmStack(context, proposal, untouched ? proposal.base : undefined);
    const { replace } = result;
    if (result.dropNewestUndo !== true || replace === undefined) {
      applyAction(result);
      return;
    }
    if (gestures.replaceNewest(replace.base, replace.document)) applyAction({ ...result, replace: undefined });
    else applyAction(confirmStack(context, proposal, undefined));
  };

  const proposalTitle = (proposal: StackProposal) => {
    const materialId = doc.placements.find((placement) => placement.id === proposal.target)?.objectId;
    return materialId === undefined ? undefined : ownMember(doc.objects, materialId)?.title;
  };

  const trayShown = stackTray !== undefined && stackMembers(doc, stackTray).length > 0 ? stackTray : undefined;

  // A board without a valid appearance of its own keeps the original surface.
  const appearance = props.previewAppearance ?? validAppearance(doc.appearance);

  return (
    <div
      ref={canvasRef}
      className="board-canvas"
      data-navigating={navigating ? 'true' : undefined}
      data-surface={appearance?.surface}
      data-dark-surface={appearance !== undefined && isDarkSurface(appearance) ? '' : undefined}
      onPointerDownCapture={finishPendingLink}
      onPointerMove={trackPointer}
    >
      {appearance === undefined ? null : (
        <WithCamera camera={camera}>{(view) => <BoardSurface appearance={appearance} camera={view} lab={props.lab} />}</WithCamera>
      )}
      {drawableEngine(engine) === 'dom' ? <DomEngine {...input} /> : <FlowEngine {...input} />}
      <div className="canvas-motion-layer" aria-hidden="true" />
      {stackProposal === undefined || navigating ? null : (
        <StackProposalHint
          targetTitle={proposalTitle(stackProposal)}
          onConfirm={() => {
            setStackProposal(undefined);
            confirmProposal(stackProposal);
          }}
          onDismiss={() => setStackProposal(undefined)}
        />
      )}
      {trayShown === undefined ? null : (
        <StackTray
          document={doc}
          stackId={trayShown}
          onOpen={openMaterial}
          onDissolve={() => applyAction(dissolveStack(trayShown))}
          onUnstack={(placementId) => {
            const remaining = stackMembers(docRef.current, trayShown).length - 1;
            commitCommand({ type: 'unstack', ids: [placementId] });
            if (remaining < 2) setStackTray(undefined);
          }}
          onClose={() => setStackTray(undefined)}
        />
      )}
      {deletingColumn === undefined ? null : (
        <ColumnDeletion
          onConfirm={() => {
            setDeletingColumn(undefined);
            applyAction({ command: { type: 'removeSection', id: deletingColumn, removeChildren: true }, selectedSection: null });
          }}
          onClose={() => setDeletingColumn(undefined)}
        />
      )}
      {props.tools?.({ selected: input.selected, selectedEdge, selectedSection, linking, editing, navigating, context: () => actionContext(selected), apply: applyAction })}
    </div>
  );
}
