// Outside the window shell the workspace lives in local storage. A stored
// study that cannot be read, or that an unknown build wrote, gives way to the
// demo board without a message: the playground always opens on something.

import type { Material } from '../model/material';
import { ownMember, type WorkspaceDocument } from '../model/document';
import { readJsonPreference, type PreferenceKey } from './preferences';

export const kBrowserDocumentKey: PreferenceKey = 'mivora-board-study-v2';

/** The earlier demo's nested-board material, which later demos point at a board of their own. */
const kDemoBoardMaterialId = 'future';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isStoredStudy(value: unknown): value is WorkspaceDocument {
  return (
    isRecord(value) &&
    (value.version === 1 || value.version === 2) &&
    Array.isArray(value.placements) &&
    Object.hasOwn(value, 'objects') &&
    Object.hasOwn(value, 'edges')
  );
}

function needsDemoBoards(study: WorkspaceDocument): boolean {
  if (study.boards !== undefined || !isRecord(study.objects)) return false;
  const boardCard: Material | undefined = ownMember(study.objects, kDemoBoardMaterialId);
  return isRecord(boardCard) && boardCard.kind === 'board' && boardCard.targetBoardId === undefined;
}

/** Studies saved from the earlier demo get the current demo's boards and its board card. */
function withDemoBoards(study: WorkspaceDocument, demoBoard: WorkspaceDocument): WorkspaceDocument {
  const demoBoardCard = ownMember(demoBoard.objects, kDemoBoardMaterialId);
  return {
    ...study,
    boards: structuredClone(demoBoard.boards),
    objects: { ...study.objects, [kDemoBoardMaterialId]: structuredClone(demoBoardCard) } as WorkspaceDocument['objects'],
  };
}

/** The stored browser study, or a deep copy of the demo board. */
export function browserDocumentOrDemo(demoBoard: WorkspaceDocument): WorkspaceDocument {
  const study = readJsonPreference<WorkspaceDocument | undefined>(
    kBrowserDocumentKey,
    undefined,
    (value): value is WorkspaceDocument | undefined => isStoredStudy(value),
  );
  if (study === undefined) return structuredClone(demoBoard);
  return needsDemoBoards(study) ? withDemoBoards(study, demoBoard) : study;
}
