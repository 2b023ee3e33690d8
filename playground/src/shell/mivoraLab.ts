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

export function assignMivoraLab(documentMembers: LabDocumentMembers, canvasMembers?: LabCanvasMembers): void {
  window.mivoraLab = { ...documentMembers, ...canvasMembers };
}

export function removeMivoraLab(): void {
  delete window.mivoraLab;
}
