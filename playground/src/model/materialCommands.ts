/**
 * The reducer's commands that act on materials, sources and evidence.
 */

import type { WorkspaceDocument } from './document';

/** One material command: a `type` and the fields of that type. */
export type MaterialCommand = never;

/** The resulting document, or undefined when `command` is not a material command. */
export function reduceMaterialCommand(
  _document: WorkspaceDocument,
  _command: { readonly type: string },
): WorkspaceDocument | undefined {
  return undefined;
}
