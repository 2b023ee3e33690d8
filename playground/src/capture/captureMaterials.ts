// What a queued Quick Capture becomes in the workspace: a note or a bookmark
// made from its text, or a material of the media kind of the original it
// carries, and the card that places it. The capture's id becomes the
// material's id, which is how a capture delivered twice is recognised.

import { NEW_CARD_SIZES, type CardSize } from '../board/cards';
import type { Point } from '../board/geometry';
import type { Id, Placement } from '../model/document';
import type { Material } from '../model/material';
import { type ImportedOriginal, type OriginalFile, type OriginalReaders, readMaterialFromOriginal } from '../shell/actions/originals';
import { inboxMaterial } from '../shell/actions/transfers';

export { titleOfFilename, type OriginalReaders } from '../shell/actions/originals';

export interface CapturePoint {
  readonly x: number;
  readonly y: number;
}

/** Where a capture goes; absent means the Inbox. */
export interface CaptureTarget {
  readonly boardId: Id;
  readonly name: string;
  readonly point: CapturePoint;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

/** An original already in the media library that a capture carries. */
export type CaptureOriginal = OriginalFile;

export interface PendingCapture {
  readonly id: Id;
  readonly body: string;
  readonly details?: {
    readonly destination?: CaptureTarget | null;
    readonly original?: CaptureOriginal | null;
  } | null;
}

/** A capture's revision id comes from its own, so a capture delivered twice is recognised. */
const CAPTURE_REVISION_PREFIX = 'capture-';

/** The card size of a new material's kind. */
export function cardSizeForKind(kind: Material['kind']): CardSize {
  if (kind === 'image') return NEW_CARD_SIZES.importedImage;
  if (kind === 'video') return NEW_CARD_SIZES.importedVideo;
  return NEW_CARD_SIZES.importedOther;
}

/** A card of the default size for the material's kind, standing at the point. */
export function placementFor(material: Material, point: Point, id: Id = crypto.randomUUID()): Placement {
  return { id, objectId: material.id, x: point.x, y: point.y, ...cardSizeForKind(material.kind), rotation: 0 };
}

/**
 * The material a queued capture becomes: from its original when it carries
 * one (its text, when any, as the body), else a note or a bookmark of its text.
 */
export async function materialFromCapture(capture: PendingCapture, readers: OriginalReaders): Promise<ImportedOriginal> {
  const original = capture.details?.original ?? undefined;
  if (original === undefined) return { object: inboxMaterial(capture) };
  const made = await readMaterialFromOriginal(original, capture.id, `${CAPTURE_REVISION_PREFIX}${capture.id}`, readers);
  return capture.body === '' ? made : { ...made, object: { ...made.object, body: capture.body } };
}
