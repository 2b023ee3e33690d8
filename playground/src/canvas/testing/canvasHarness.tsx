// A stand-in for the workspace window around the board canvas: it keeps the
// document, the camera and the undo steps the way the window does, so engine
// tests can check what a gesture left behind.

import { act, render } from '@testing-library/react';
import { Profiler, useEffect, useRef, useState } from 'react';
import { createCameraStore } from '../../board/cameraStore';
import { newDocument, type BoardView, type WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import { CommandReducer, type Command } from '../../model/reducer';
import { buildMaterial, buildPlacement, byId } from '../../model/testing';
import { BoardKeys } from '../../shell/actions/boardKeys';
import { BoardCanvas, type BoardCanvasProps } from '../BoardCanvas';
import { boardGestures, type BoardGestures } from '../boardGestures';
import type { EngineId } from '../engineInput';

export interface HarnessState {
  document: WorkspaceDocument;
  camera: BoardView;
  undoSteps: WorkspaceDocument[];
}

export function cardsDocument(
  cards: readonly { readonly id: string; readonly x: number; readonly y: number; readonly kind?: Material['kind'] }[],
): WorkspaceDocument {
  return {
    ...newDocument(),
    placements: cards.map((card) => buildPlacement(`p-${card.id}`, card.id, { x: card.x, y: card.y, w: 200, h: 150 })),
    objects: byId(...cards.map((card) => buildMaterial(card.kind ?? 'source', card.id, { title: `Card ${card.id}` }))),
  };
}

interface HostProps {
  readonly engine: EngineId;
  readonly initial: WorkspaceDocument;
  readonly camera: BoardView;
  readonly state: HarnessState;
  readonly stackHoldMs: number | undefined;
  readonly extra: Partial<BoardCanvasProps>;
}

function Host({ engine, initial, camera, state, stackHoldMs, extra }: HostProps) {
  const [document, setDocumentState] = useState(initial);
  const [cameraStore] = useState(() => {
    const store = createCameraStore(camera);
    store.subscribe(() => {
      state.camera = store.get();
    });
    return store;
  });
  const documentRef = useRef(document);
  const setDocument = (next: WorkspaceDocument) => {
    documentRef.current = next;
    state.document = next;
    setDocumentState(next);
  };
  const gestures = useRef<BoardGestures | undefined>(undefined);
  gestures.current ??= boardGestures({
    current: () => documentRef.current,
    show: setDocument,
    record: (before) => state.undoSteps.push(before),
    dragBase: { current: undefined },
    dropNewestStep: (expected) => state.undoSteps.at(-1) === expected && state.undoSteps.pop() !== undefined,
  });
  // The window installs the board's keys, and the canvas takes them.
  const [boardKeys] = useState(
    () =>
      new BoardKeys({
        shownBoard: () => 'board',
        boardEmpty: () => documentRef.current.placements.length === 0,
        closing: () => false,
        syncedSavePending: () => false,
        dialogOpen: () => false,
      }),
  );
  useEffect(() => boardKeys.install(window), []);
  const commitCommand = (command: Command) => {
    const before = documentRef.current;
    const after = CommandReducer(before, command);
    if (after === before) return;
    setDocument(after);
    state.undoSteps.push(before);
  };
  return (
    <BoardCanvas
      engine={engine}
      document={document}
      camera={cameraStore}
      commitCommand={commitCommand}
      gestures={gestures.current}
      boardKeys={boardKeys}
      beginText={() => undefined}
      draftText={() => undefined}
      endText={() => undefined}
      stackHoldMs={stackHoldMs}
      {...extra}
    />
  );
}

/**
 * Draws the canvas with an engine on a document; the returned state follows
 * every change. `onCommit` hears every commit React makes in the canvas.
 */
export function renderCanvas(
  engine: EngineId,
  initial: WorkspaceDocument,
  camera: BoardView = { x: 0, y: 0, zoom: 1 },
  stackHoldMs?: number,
  extra: Partial<BoardCanvasProps> = {},
  onCommit: () => void = () => undefined,
) {
  const state: HarnessState = { document: initial, camera, undoSteps: [] };
  const view = render(
    <Profiler id="board-canvas" onRender={onCommit}>
      <Host engine={engine} initial={initial} camera={camera} state={state} stackHoldMs={stackHoldMs} extra={extra} />
    </Profiler>,
  );
  return { state, ...view };
}

/** Waits for the animation frame the engines measure their size in. */
export async function nextFrame(): Promise<void> {
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
}
