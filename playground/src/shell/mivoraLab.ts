// The benchmark mode's scripting object, `window.mivoraLab`: measurement
// scripts read the state and load datasets through it. The frame assigns it
// again after every render so its closures always see the current state.

import type { WorkspaceDocument } from '../model/document';
import type { EngineId } from './runMode';

export interface LabCamera {
  readonly x: number;
  readonly y: number;
  readonly zoom: number;
}

export interface LabState {
  readonly doc: WorkspaceDocument;
  readonly viewport: LabCamera;
  readonly engine: EngineId;
}

/** The members that need only the document. */
export interface LabDocumentMembers {
  getState(): LabState;
  /** A number generates a dataset of that many placements; a document is used unchanged. */
  load(dataset: number | WorkspaceDocument): void;
}

/** The members the board canvas supplies once it is drawn. */
export interface LabCanvasMembers {
  setViewport(camera: LabCamera): void;
  select(placementIds: readonly string[]): void;
  command(command: unknown): void;
  /** The number of cards the engine has drawn (elements with `data-placement`). */
  mounted(): number;
}

export type MivoraLab = LabDocumentMembers & Partial<LabCanvasMembers>;

declare global {
  interface Window {
    mivoraLab?: MivoraLab;
  }
}

// The canvas registers its members while it is drawn; the frame's own
// assignment after every render keeps them.
let registeredCanvasMembers: LabCanvasMembers | undefined;

export function assignMivoraLab(documentMembers: LabDocumentMembers, canvasMembers?: LabCanvasMembers): void {
  window.mivoraLab = { ...documentMembers, ...(canvasMembers ?? registeredCanvasMembers) };
}

/** Called by the board canvas when it is drawn (with its members) and when it goes away (with none). */
export function registerLabCanvas(canvasMembers: LabCanvasMembers | undefined): void {
  registeredCanvasMembers = canvasMembers;
  const lab = window.mivoraLab;
  if (lab === undefined) return;
  const { getState, load } = lab;
  window.mivoraLab = { getState, load, ...canvasMembers };
}

/** The cards an engine has put in the page. */
export function mountedCardCount(): number {
  return document.querySelectorAll('[data-placement]').length;
}

export function removeMivoraLab(): void {
  delete window.mivoraLab;
}
