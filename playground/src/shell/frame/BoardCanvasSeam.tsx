// Where the board canvas goes: the canvas with the window's floating tools
// over it (the creation dock, the zoom controls, the selection and connection
// toolbars, the hints shown while a tool waits and the board context menu). The tools
// run the board actions on the canvas; what an action asks of the window
// (tools, menus, the text edit, the canvas focus) is done here.

import {
  useContext,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type DragEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { toWorld } from '../../board/camera';
import type { Point } from '../../board/geometry';
import { importedCardSize, NEW_CARD_SIZES, type CardSize } from '../../board/cards';
import { clearSpot, drawnCardBounds } from '../../board/groups';
import { BoardCanvas, type BoardCanvasProps, type CanvasToolsHandle } from '../../canvas/BoardCanvas';
import { CardColorControl } from '../../canvas/cards/ToneControls';
import { isClosing } from '../closingGate';
import { announceBoardChange } from '../../canvas/overview/useBoardMotion';
import { WithCamera } from '../../canvas/useCamera';
import { ownMember, type Id } from '../../model/document';
import { VoiceRecorderContext, VoiceStartContext } from '../../voice/VoiceCapture';
import { VoiceSessionContext } from '../../voice/VoiceCaptureControls';
import type { ImageOrigin } from '../../model/material';
import { inboxMaterial, readImageOrigin, readTransferLink } from '../actions/transfers';
import { moveTargets } from './boardDialogs';
import {
  addSection,
  alignSelection,
  connectSelection,
  contextMenuEntries,
  contextMenuPlacement,
  contextMenuResult,
  CONTEXT_MENU_LABEL,
  CreationDock,
  describeKeyTarget,
  dissolveStack,
  dockToolChange,
  fitBoard,
  fitSelection,
  geometryField,
  geometryFields,
  groupSelection,
  InPageMenu,
  installWindowKeys,
  isGroupable,
  isOneGroup,
  isStackable,
  moveConnectionEnd,
  newNote,
  pastePoint,
  pasteText,
  addSwatchAt,
  placeCentred,
  propertiesButtons,
  propertiesHeading,
  removeSelection,
  reusePlacement,
  selectionToolbarPlace,
  SelectionToolbar,
  stackPlacements,
  toneSelection,
  ungroup,
  viewCentre,
  zoomStep,
  ConnectionToolbar,
  LinkingHint,
  PlacementHint,
  ZoomControls,
  type ActionResult,
  type ArmedTool,
  type BoardActionContext,
  type DockAction,
  type SelectionToolAction,
  type KeyCommand,
  type MenuAction,
  type PropertiesAction,
  type PropertiesContent,
} from '../actions';
import type { PasteResult } from '../actions/materialsFromOutside';
import { isPasteKey, landedPicture, pictureFile } from '../actions/pastedPicture';

/** The window's operations the tools reach beyond the board actions; an absent one hides its entry. */
export interface BoardToolOperations {
  readonly desktop: boolean;
  readonly busy: boolean;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  readonly openMaterial: (materialId: Id, mode: 'open' | 'read') => void;
  readonly addImage?: (point: Point) => void;
  readonly importSourceFile?: (point: Point) => void;
  readonly startVoiceNote?: (point: Point) => void;
  readonly quickCapture?: () => void;
  readonly newNestedBoard?: (point: Point) => void;
  readonly filmOutline?: (materialIds: readonly Id[]) => void;
  readonly moveToTrash?: (materialId: Id) => void;
  readonly editRelationship?: (relationshipId: Id, edgeId: Id) => void;
  readonly moveToBoard?: (placementId: Id) => void;
  /** Imports one file at the point; answers the new placement when it is on the shown board. */
  readonly importFile?: (file: File, point: Point, origin?: ImageOrigin) => Promise<Id | undefined>;
  readonly importFiles?: (files: readonly File[], point: Point) => Promise<void>;
  /** A card control's media or source action. */
  readonly openReference?: (materialId: Id, fromExcerpt: boolean, action: string) => void;
  /** Asks for the automatic preview of a link that became a card. */
  readonly queueLinkPreview?: (materialId: Id) => void;
}

export type BoardCanvasSeamProps = Omit<BoardCanvasProps, 'open' | 'tools' | 'handTool'> & {
  readonly operations: BoardToolOperations;
  /** A selection the window asks the canvas to take, as when a material is located on its board; a new object each time. */
  readonly selectRequest?: { readonly selection: readonly Id[]; readonly selectedSection?: Id };
  /** Kept up to date with the section selected on the canvas, which a nested board made now goes into. */
  readonly selectedSectionRef?: { current: Id | undefined };
  /** Kept up to date with the selected placements, for the window's dialogs that act on them. */
  readonly selectionRef?: { current: readonly Id[] };
  /** Given, receives the way for the window's dialogs to run board actions on the live canvas. */
  readonly actionRunnerRef?: { current: BoardActionRunner | undefined };
  /** Told whenever a placement tool is armed or disarmed. */
  readonly onPlacingChange?: (placing: boolean) => void;
};

/** Builds an action from the canvas as it is now, applies it and answers it. */
export type BoardActionRunner = (build: (context: BoardActionContext) => ActionResult | undefined) => ActionResult | undefined;

interface ContextMenuAt {
  /** Window position of the menu. */
  readonly x: number;
  readonly y: number;
  /** The same place on the board. */
  readonly point: Point;
}

/** The one window key the tools around the canvas follow. */
const ESCAPE_ONLY: ReadonlySet<KeyCommand['type']> = new Set(['escape']);

/** Where the image chosen from the dock goes, from the view centre. */
const DOCK_IMAGE_OFFSET: Point = { x: -230, y: -175 };
/** Where a voice note started from the dock goes, from the view centre. */
const DOCK_VOICE_OFFSET: Point = { x: -157, y: -72 };

const CONTEXT_MENU_HANDLERS: Partial<Record<MenuAction, keyof BoardToolOperations>> = {
  addImage: 'addImage',
  addSourceFile: 'importSourceFile',
  newNestedBoard: 'newNestedBoard',
  filmOutline: 'filmOutline',
  moveToTrash: 'moveToTrash',
};

/** Dock entries whose operation the window does not offer. */
function omittedDockEntries(operations: BoardToolOperations, recorder: boolean): ReadonlySet<DockAction> {
  const omitted = new Set<DockAction>();
  if (operations.addImage === undefined) omitted.add('image');
  if (operations.startVoiceNote === undefined && !recorder) omitted.add('voice');
  if (operations.quickCapture === undefined) omitted.add('quickCapture');
  return omitted;
}

function offset(point: Point, by: Point): Point {
  return { x: point.x + by.x, y: point.y + by.y };
}

/** A card the window places on its own, away from the pointer, goes where it covers no card. */
function freePoint(context: BoardActionContext, point: Point, size: CardSize): Point {
  return clearSpot({ ...point, ...size }, drawnCardBounds(context.document));
}

/** Text fields, selects, dialogs and editable text keep what is pasted or dropped on them, as they keep their keys. */
function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const where = describeKeyTarget(target);
  return where.inDialog || where.kind === 'textField' || where.kind === 'select' || where.kind === 'editableText';
}

function isBlankCanvas(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.closest('[data-engine]') !== null &&
    target.closest('[data-placement], button, input, textarea, select, a, [contenteditable="true"]') === null
  );
}

const NO_VOICE_SESSION = () => () => undefined;

/** The material a voice note is being recorded into, outside the desktop shell none. */
function useRecordingMaterial(): Id | undefined {
  const voice = useContext(VoiceSessionContext);
  return useSyncExternalStore(voice?.subscribe ?? NO_VOICE_SESSION, () => voice?.snapshot().session?.id);
}

export function BoardCanvasSeam(props: BoardCanvasSeamProps) {
  const { operations, selectRequest: _selectRequest, selectedSectionRef, selectionRef, actionRunnerRef, onPlacingChange, ...canvasProps } = props;
  const recording = useRecordingMaterial();
  const startVoiceNote = useContext(VoiceStartContext);
  const recorder = useContext(VoiceRecorderContext);
  // The recorder's own provider starts voice notes where the window gives no operation for it.
  const voiceNoteAt = operations.startVoiceNote ?? startVoiceNote;
  const [handTool, setHandTool] = useState(false);
  const [armed, setArmed] = useState<ArmedTool | undefined>(undefined);
  const [menu, setMenu] = useState<ContextMenuAt | undefined>(undefined);
  const [propertiesFor, setPropertiesFor] = useState<string | undefined>(undefined);
  const seamRef = useRef<HTMLDivElement>(null);
  const catcherRef = useRef<HTMLDivElement>(null);
  const focusBeforePasteRef = useRef<Element | null>(null);
  const handleRef = useRef<CanvasToolsHandle | undefined>(undefined);
  const scrubbingRef = useRef(false);

  const placing = armed !== undefined;
  useEffect(() => {
    onPlacingChange?.(placing);
  }, [placing]);
  useEffect(() => () => onPlacingChange?.(false), []);

  useEffect(() => {
    const request = props.selectRequest;
    if (request !== undefined) handleRef.current?.apply({ selection: request.selection, ...(request.selectedSection === undefined ? {} : { selectedSection: request.selectedSection }) });
  }, [props.selectRequest]);

  // Escape stops what the window's tools have under way; the canvas handles the rest of it.
  useEffect(
    () =>
      installWindowKeys(window, {
        only: ESCAPE_ONLY,
        state: () => ({
          closing: isClosing(),
          syncedSavePending: false,
          dialogOpen: props.dialogOpen?.() ?? false,
          screen: 'board',
          navigating: handleRef.current?.navigating ?? false,
          boardEmpty: false,
          selectionCount: 0,
        }),
        stopCameraTransition: () => undefined,
        run: () => {
          setArmed(undefined);
          setMenu(undefined);
        },
      }),
    [],
  );

  // The paste key on the board readies the box a copied picture lands in.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const canvas = handleRef.current;
      const catcher = catcherRef.current;
      if (!isPasteKey(event) || canvas === undefined || catcher === null || canvas.navigating) return;
      if ((props.dialogOpen?.() ?? false) || isTextEntry(event.target)) return;
      focusBeforePasteRef.current = document.activeElement;
      catcher.replaceChildren();
      catcher.focus({ preventScroll: true });
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, []);

  // Paste on the board: files are imported, a link or text becomes a card.
  useEffect(() => {
    const onPaste = (event: ClipboardEvent) => {
      const canvas = handleRef.current;
      const data = event.clipboardData;
      if (canvas === undefined || data === null || canvas.navigating || (props.dialogOpen?.() ?? false)) return;
      const caught = isCatcher(event.target);
      if (!caught && isTextEntry(event.target)) return;
      const context = canvas.context();
      const file = data.files[0];
      const text = file === undefined ? (readTransferLink(data) ?? data.getData('text/plain').trim()) : '';
      if (caught && file === undefined && text === '') {
        // Nothing the page can read: the paste itself puts a copied picture into the box, after this event.
        const origin = readImageOrigin(data);
        const point = freePoint(context, pastePoint(context), importedCardSize('image/png'));
        setTimeout(() => void takeLandedPicture(point, origin));
        return;
      }
      if (caught) leaveCatcher();
      event.preventDefault();
      if (file !== undefined) {
        const point = freePoint(context, pastePoint(context), importedCardSize(file.type));
        void selectImported(operationsRef.current.importFile?.(file, point, readImageOrigin(data)));
        return;
      }
      if (text !== '') runPaste(pasteText(context, text, freePoint(context, pastePoint(context), NEW_CARD_SIZES.importedOther), inboxMaterial));
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, []);

  // A press anywhere outside the open context menu closes it.
  useEffect(() => {
    if (menu === undefined) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Element && event.target.closest('.context-menu') !== null)) setMenu(undefined);
    };
    window.addEventListener('pointerdown', onPointerDown, true);
    return () => window.removeEventListener('pointerdown', onPointerDown, true);
  }, [menu !== undefined]);

  const operationsRef = useRef(operations);
  operationsRef.current = operations;

  const isCatcher = (target: EventTarget | null) => target instanceof Node && catcherRef.current?.contains(target) === true;

  /** Gives the focus back to where the paste key found it. */
  const leaveCatcher = () => {
    const catcher = catcherRef.current;
    if (catcher === null || !catcher.contains(document.activeElement)) return;
    catcher.blur();
    const before = focusBeforePasteRef.current;
    if (before instanceof HTMLElement && before.isConnected && before !== document.body) before.focus({ preventScroll: true });
  };

  const takeLandedPicture = async (point: Point, origin: ImageOrigin | undefined) => {
    const catcher = catcherRef.current;
    const address = catcher === null ? undefined : landedPicture(catcher);
    leaveCatcher();
    const file = address === undefined ? undefined : await pictureFile(address);
    catcher?.replaceChildren();
    if (file !== undefined) void selectImported(operationsRef.current.importFile?.(file, point, origin));
  };

  const selectImported = async (placed: Promise<Id | undefined> | undefined) => {
    const placementId = await placed;
    if (placementId !== undefined) handleRef.current?.apply({ selection: [placementId] });
  };

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    if (isTextEntry(event.target)) return;
    event.preventDefault();
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    const canvas = handleRef.current;
    if (canvas === undefined || isTextEntry(event.target)) return;
    event.preventDefault();
    const point = boardPoint(event.clientX, event.clientY);
    const files = [...event.dataTransfer.files];
    if (files.length > 1 && operations.desktop) {
      void operations.importFiles?.(files, point);
      return;
    }
    if (files[0] !== undefined) {
      void selectImported(operations.importFile?.(files[0], point, readImageOrigin(event.dataTransfer)));
      return;
    }
    const text = readTransferLink(event.dataTransfer) ?? event.dataTransfer.getData('text/plain').trim();
    if (text !== '') runPaste(pasteText(canvas.context(), text, point, inboxMaterial));
  };

  const boardPoint = (clientX: number, clientY: number): Point => {
    const box = seamRef.current?.getBoundingClientRect();
    return toWorld({ x: clientX - (box?.left ?? 0), y: clientY - (box?.top ?? 0) }, props.camera.get());
  };

  const run = (result: ActionResult | undefined) => {
    const canvas = handleRef.current;
    if (result === undefined || canvas === undefined) return;
    if (result.endText === true) props.endText();
    if (result.disarm === true) setArmed(undefined);
    if (result.handToolOff === true) setHandTool(false);
    if (result.closeMenu === true) setMenu(undefined);
    if (result.closePropertiesPopover === true) setPropertiesFor(undefined);
    canvas.apply(result);
    if (result.focusCanvas === true) seamRef.current?.closest<HTMLElement>('.stage')?.focus();
  };

  const runPaste = (result: PasteResult) => {
    run(result);
    if (result.requestLinkPreview !== undefined) operationsRef.current.queueLinkPreview?.(result.requestLinkPreview);
  };

  const placeArmed = (tool: ArmedTool, context: BoardActionContext, point: Point): ActionResult => {
    switch (tool) {
      case 'note':
      case 'document':
        return newNote(context, { kind: tool, point });
      case 'swatch':
        return addSwatchAt(context, point);
      case 'section':
      case 'column':
        return addSection(context, point, tool, false);
    }
  };

  const onPointerDownCapture = (event: ReactPointerEvent<HTMLDivElement>) => {
    const canvas = handleRef.current;
    if (armed === undefined || canvas === undefined || event.button !== 0 || canvas.navigating) return;
    if (!isBlankCanvas(event.target)) return;
    event.stopPropagation();
    event.preventDefault();
    run(placeArmed(armed, canvas.context(), boardPoint(event.clientX, event.clientY)));
    setArmed(undefined);
  };

  const onContextMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (!(event.target instanceof Element) || event.target.closest('[data-engine]') === null) return;
    if (event.target.closest('input, textarea, [contenteditable="true"]') !== null) return;
    event.preventDefault();
    const pressed = event.target.closest<HTMLElement>('[data-placement]')?.dataset.placement;
    const canvas = handleRef.current;
    if (pressed !== undefined && canvas !== undefined && !canvas.selected.includes(pressed)) canvas.apply({ selection: [pressed] });
    const at = contextMenuPlacement({ x: event.clientX, y: event.clientY }, { width: window.innerWidth, height: window.innerHeight });
    setMenu({ ...at, point: boardPoint(at.x, at.y) });
  };

  const onDock = (canvas: CanvasToolsHandle, action: DockAction, fromKeyboard: boolean) => {
    const context = canvas.context();
    switch (action) {
      case 'undo':
        announceBoardChange(true);
        props.undo?.();
        return;
      case 'redo':
        announceBoardChange(true);
        props.redo?.();
        return;
      case 'image':
        operations.addImage?.(freePoint(context, offset(viewCentre(context), DOCK_IMAGE_OFFSET), NEW_CARD_SIZES.importedImage));
        return;
      case 'voice': {
        const point = freePoint(context, offset(viewCentre(context), DOCK_VOICE_OFFSET), NEW_CARD_SIZES.voiceNote);
        if (recorder !== undefined) recorder.open({ point, selectedSection: canvas.selectedSection, selection: canvas.selected });
        else operations.startVoiceNote?.(point);
        return;
      }
      case 'quickCapture':
        operations.quickCapture?.();
        return;
      default: {
        const change = dockToolChange(action, armed, fromKeyboard);
        setHandTool(change.handTool);
        setArmed(change.armed);
        if (change.cancelLinking === true) canvas.apply({ linking: null });
        if (change.placeCentred !== undefined) run(placeCentred(context, change.placeCentred));
      }
    }
  };

  const onMenuAction = (canvas: CanvasToolsHandle, action: MenuAction, at: ContextMenuAt) => {
    const context = canvas.context();
    const firstMaterial = () => context.document.placements.find((each) => each.id === context.selection[0])?.objectId;
    switch (action) {
      case 'addImage':
        operations.addImage?.(at.point);
        return;
      case 'addVoiceNote':
        voiceNoteAt?.(at.point);
        return;
      case 'addSourceFile':
        operations.importSourceFile?.(at.point);
        return;
      case 'newNestedBoard':
        operations.newNestedBoard?.(at.point);
        return;
      case 'readSelection': {
        const materialId = firstMaterial();
        if (materialId !== undefined) operations.openMaterial(materialId, 'read');
        return;
      }
      case 'filmOutline': {
        const ids = context.selection.flatMap((id) => context.document.placements.find((each) => each.id === id)?.objectId ?? []);
        operations.filmOutline?.([...new Set(ids)].filter((id) => ownMember(context.document.trash, id) === undefined));
        return;
      }
      case 'moveToTrash': {
        const materialId = firstMaterial();
        if (materialId !== undefined) operations.moveToTrash?.(materialId);
        return;
      }
      default:
        run(contextMenuResult(action, context, at.point));
    }
  };

  const onToolbarAction = (canvas: CanvasToolsHandle, action: SelectionToolAction) => {
    const context = canvas.context();
    switch (action) {
      case 'open': {
        const materialId = context.document.placements.find((each) => each.id === context.selection[0])?.objectId;
        if (materialId !== undefined) operations.openMaterial(materialId, 'read');
        return;
      }
      case 'reuse':
        run(reusePlacement(context));
        return;
      case 'connect':
        run(connectSelection(context));
        return;
      case 'alignLeft':
        run(alignSelection(context, 'left'));
        return;
      case 'stack':
        run(stackPlacements(context, { ids: context.selection }));
        return;
      case 'section':
        run(addSection(context, viewCentre(context), 'section', true));
        return;
      case 'remove':
        run(removeSelection(context));
        return;
      case 'properties':
        return;
    }
  };

  const onProperties = (canvas: CanvasToolsHandle, action: PropertiesAction) => {
    const context = canvas.context();
    switch (action.type) {
      case 'moveToBoard':
        if (context.selection[0] !== undefined) operations.moveToBoard?.(context.selection[0]);
        return;
      case 'command':
        run({ command: action.command });
        return;
      case 'group':
        run(groupSelection(context));
        return;
      case 'ungroup':
        run(ungroup(action.groupId));
        return;
      case 'fitSelection':
        run(fitSelection(context));
        return;
      case 'align':
        run(alignSelection(context, action.mode));
        return;
      case 'dissolve':
        run(dissolveStack(action.stackId));
        return;
    }
  };

  const onScrub = (placementId: Id, key: 'x' | 'y' | 'w' | 'h' | 'rotation', value: number | null, final: boolean) => {
    if (!scrubbingRef.current) {
      props.gestures.start();
      scrubbingRef.current = true;
    }
    if (value !== null) props.gestures.preview({ [placementId]: { [key]: value } }, true);
    if (!final) return;
    scrubbingRef.current = false;
    if (value === null) props.gestures.cancel();
    else props.gestures.finish();
  };

  const selectionKey = (selection: readonly Id[]) => selection.join(' ');

  const propertiesContent = (context: BoardActionContext): PropertiesContent | undefined => {
    if (propertiesFor !== selectionKey(context.selection)) return undefined;
    const only = context.selection.length === 1 ? context.document.placements.find((each) => each.id === context.selection[0]) : undefined;
    const oneGroup = isOneGroup(context)
      ? context.document.placements.find((each) => each.id === context.selection[0])?.groupId
      : undefined;
    return {
      heading: propertiesHeading(context.selection.length),
      fields: only === undefined ? [] : geometryFields(context.document, only),
      buttons: propertiesButtons(context.document, {
        selection: context.selection,
        groupable: isGroupable(context),
        oneGroup,
        movableToBoard: operations.moveToBoard !== undefined && only !== undefined && moveTargets(context.document, only.id).length > 0,
      }),
    };
  };

  const tonePickerFor = (context: BoardActionContext) => {
    const toned = toneSelection(context.document, context.selection);
    if (toned === undefined) return {};
    const color = (tone: string | undefined) => run({ command: { type: 'setCardTone', ids: toned.ids, ...(tone === undefined ? {} : { tone }) } });
    return {
      tonePicker: (opensAbove: boolean) => <CardColorControl tone={toned.tone} mixed={toned.mixed} opensAbove={opensAbove} onColor={color} />,
    };
  };

  const tools = (canvas: CanvasToolsHandle) => {
    handleRef.current = canvas;
    if (selectedSectionRef !== undefined) selectedSectionRef.current = canvas.selectedSection;
    if (selectionRef !== undefined) selectionRef.current = canvas.selected;
    if (actionRunnerRef !== undefined) {
      actionRunnerRef.current = (build) => {
        const result = build(canvas.context());
        run(result);
        return result;
      };
    }
    const context = canvas.context();
    const document = context.document;
    const first = canvas.selected[0];
    const inspected = first === undefined || canvas.editing !== undefined || canvas.navigating ? undefined : first;
    const edge = canvas.selectedEdge === undefined ? undefined : document.edges.find((each) => each.id === canvas.selectedEdge);
    const titleOf = (placementId: Id) => {
      const materialId = document.placements.find((each) => each.id === placementId)?.objectId;
      return materialId === undefined ? undefined : ownMember(document.objects, materialId)?.title;
    };
    const menuEntries = contextMenuEntries({
      desktop: operations.desktop,
      busy: operations.busy,
      selectionCount: canvas.selected.length,
      stackable: isStackable(context),
      groupable: isGroupable(context),
    }).filter((entry) => {
      if (entry.kind !== 'item') return true;
      if (entry.action === 'addVoiceNote') return voiceNoteAt !== undefined;
      const handler = CONTEXT_MENU_HANDLERS[entry.action];
      return handler === undefined || operations[handler] !== undefined;
    });
    return (
      <>
        <CreationDock
          state={{
            desktop: operations.desktop,
            busy: operations.busy,
            handTool,
            armed,
            voicePanelOpen: recorder?.panelOpen === true,
            canUndo: operations.canUndo,
            canRedo: operations.canRedo,
          }}
          onActivate={(action, fromKeyboard) => onDock(canvas, action, fromKeyboard)}
          omit={omittedDockEntries(operations, recorder !== undefined)}
        />
        {/* The zoom readout and the selection toolbar follow the camera on their own, so a camera step redraws them alone. */}
        <ZoomControls
          camera={props.camera}
          onZoom={(direction) => run(zoomStep(canvas.context(), direction))}
          onFit={() => run(fitBoard(canvas.context()))}
        />
        {inspected === undefined ? null : (
          <WithCamera camera={props.camera}>
            {(camera) => {
              const place = selectionToolbarPlace(document, inspected, camera, { width: window.innerWidth, height: window.innerHeight });
              return place === undefined ? null : (
                <SelectionToolbar
                  place={place}
                  count={canvas.selected.length}
                  stackable={isStackable(context)}
                  onAction={(action) => onToolbarAction(canvas, action)}
                  properties={propertiesContent(context)}
                  onPropertiesOpen={(open) => setPropertiesFor(open ? selectionKey(canvas.selected) : undefined)}
                  onGeometryEdit={(key, value) => run(geometryField(canvas.context(), inspected, key, value))}
                  onGeometryScrub={(key, value, final) => onScrub(inspected, key, value, final)}
                  onPropertiesAction={(action) => onProperties(canvas, action)}
                  {...tonePickerFor(context)}
                />
              );
            }}
          </WithCamera>
        )}
        {edge === undefined || canvas.linking !== undefined || canvas.navigating ? null : (
          <ConnectionToolbar
            fromTitle={titleOf(edge.from)}
            toTitle={titleOf(edge.to)}
            label={edge.label}
            hasRelationship={edge.relationshipId !== undefined && operations.editRelationship !== undefined}
            onMoveEnd={(end) => run(moveConnectionEnd(canvas.context(), edge.id, end))}
            onCommitLabel={(label) => run({ command: { type: 'editConnection', id: edge.id, fields: { label } } })}
            onEditRelationship={() => {
              if (edge.relationshipId !== undefined) operations.editRelationship?.(edge.relationshipId, edge.id);
            }}
            onRemove={() => run(removeSelection({ ...canvas.context(), selectedConnection: edge.id }))}
          />
        )}
        {armed === undefined ? null : <PlacementHint tool={armed} onCancel={() => setArmed(undefined)} />}
        {canvas.linking === undefined || canvas.navigating ? null : (
          <LinkingHint movingEnd={canvas.linking.movingEnd !== undefined} onCancel={() => canvas.apply({ linking: null })} />
        )}
        {menu === undefined ? null : (
          <InPageMenu
            label={CONTEXT_MENU_LABEL}
            entries={menuEntries}
            placement={menu}
            onAction={(action) => onMenuAction(canvas, action, menu)}
            onClose={() => setMenu(undefined)}
            onDismiss={() => {
              setMenu(undefined);
              // The context menu has no button of its own; the keyboard goes on from the workspace menu's.
              window.document.querySelector<HTMLElement>('.workspace-menu-button')?.focus();
            }}
          />
        )}
      </>
    );
  };

  return (
    <div
      ref={seamRef}
      className="board-canvas-seam"
      data-armed={armed}
      onPointerDownCapture={onPointerDownCapture}
      onContextMenu={onContextMenu}
      onDragOver={onDragOver}
      onDrop={onDrop}
    >
      <BoardCanvas
        {...canvasProps}
        recording={recording}
        {...(startVoiceNote === undefined ? {} : { startVoiceNote })}
        open={(materialId) => operations.openMaterial(materialId, 'open')}
        {...(operations.openReference === undefined ? {} : { openReference: operations.openReference })}
        handTool={handTool}
        tools={tools}
      />
      <div
        ref={catcherRef}
        className="paste-catcher"
        contentEditable
        suppressContentEditableWarning
        tabIndex={-1}
        aria-hidden="true"
        // A paste key that pasted nothing leaves no focus behind in the box.
        onKeyUp={leaveCatcher}
      />
    </div>
  );
}
