// The store keeps the eight latest earlier versions of the workspace. The
// window lists them and brings one back as a new edit: the restored version
// becomes the open document and the workspace it replaces stays one Undo
// away, so a restore never loses anything.

import type { WorkspaceDocument } from '../model/document';
import { recoveryVersionDocument, recoveryVersions, type SavedRevision } from '../shell/workspaceCalls';

export type { SavedRevision };

export const SAVED_VERSIONS_TASK = 'Saved versions';
export const RESTORE_VERSION_TASK = 'Restore version';

export const listSavedVersions = (): Promise<SavedRevision[]> => recoveryVersions();

/** A saved version's document without the undo states stored with it. */
export const fetchSavedVersion = (revision: number): Promise<WorkspaceDocument> => recoveryVersionDocument(revision);

/** A version saved before the workspace had an identity takes the open one's, so it stays the same library. */
export function withCurrentLibrary(version: WorkspaceDocument, libraryId: string | undefined): WorkspaceDocument {
  if (version.libraryId !== undefined || libraryId === undefined) return version;
  return { ...version, libraryId };
}

export function restoredMessage(revision: number): string {
  return `Restored revision ${revision}. Undo brings back the workspace you just left.`;
}
