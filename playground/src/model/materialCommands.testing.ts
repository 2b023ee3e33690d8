/**
 * Test support for the material, source and evidence commands.
 *
 * For property-style tests of the whole reducer: `materialWorkspace()` is a
 * small valid document with every kind of source, revision and evidence these
 * commands touch, and `randomMaterialCommand(document, random)` draws one
 * command against a document (most aimed at records it holds, some meant to
 * be refused). Drive it with `seededRandom(seed)` so a failure repeats: apply
 * a few thousand commands in turn and check each result with
 * `validateWorkspace`. The commands carry only shapes the workspace window
 * builds, so every accepted result must stay valid.
 */

import {
  buildBoard,
  buildBoardCard,
  buildColumn,
  buildDocument,
  buildEdge,
  buildMaterial,
  buildPlacement,
  buildRevision,
  buildSection,
  byId,
} from './testing';
import { allBoards, type Id, ownMember, type Placement, RELATIONSHIP_TYPES, type WorkspaceDocument } from './document';
import {
  articleSelector,
  type Evidence,
  type Material,
  type MediaCapture,
  type MediaLocator,
  type PdfHighlight,
  type SourceRevision,
  type Transcript,
} from './material';
import { expect, it } from 'vitest';
import type { MaterialCommand } from './materialCommands';
import { CommandReducer } from './reducer';

export const HASH_PDF = 'a'.repeat(64);
export const HASH_AUDIO = 'b'.repeat(64);
export const HASH_VIDEO = 'c'.repeat(64);
export const HASH_PREVIEW = 'd'.repeat(64);
export const HASH_FRAME = 'e'.repeat(64);
export const HASH_RECORDING = 'f'.repeat(64);
export const TRASHED_AT = '2024-06-01T10:00:00.000Z';
export const ARTICLE_TEXT = 'The quick brown fox jumps over the lazy dog. A second sentence follows it here.';
export const ARTICLE_URL = 'https://example.com/article';

/** Evidence ids that would reach object prototype members if used as plain keys; legal inside revisions. */
export const PROTOTYPE_EVIDENCE_IDS = ['__proto__', 'constructor'] as const;

/** The article evidence quoting the code units from `start` to `end` of ARTICLE_TEXT. */
export function articleEvidence(start: number, end: number, revisionId: Id = 'r-article'): Evidence {
  const selector = articleSelector(ARTICLE_TEXT, start, end);
  if (selector === undefined) throw new Error(`no article passage from ${start} to ${end}`);
  return { revisionId, mode: 'quotation', selectedText: ARTICLE_TEXT.slice(start, end), selector };
}

export function mediaLocator(assetHash: string, startMs: number, overrides: Partial<MediaLocator> = {}): MediaLocator {
  return { kind: 'media', assetHash, startMs, ...overrides };
}

/** A transcript of two segments, the second with id "__proto__", over ten seconds. */
export function buildTranscript(id: string, overrides: Partial<Transcript> = {}): Transcript {
  return {
    id,
    model: 'base',
    createdAt: '2024-05-02T10:00:00.000Z',
    durationMs: 10_000,
    raw: [
      { id: 's1', startMs: 0, endMs: 2_000, text: 'Hello there' },
      { id: '__proto__', startMs: 2_000, endMs: 4_000, text: 'General words' },
    ],
    ...overrides,
  };
}

export function buildHighlight(id: Id, page = 0): PdfHighlight {
  const rects = [{ x: 0.1, y: 0.1, w: 0.5, h: 0.05 }];
  return { id, text: 'Highlighted words', selector: { kind: 'pdf', page, rects } };
}

/** A marker excerpt of `capture`, with the card's fields the capture view gives it. */
export function captureExcerpt(id: Id, sourceId: Id, revisionId: Id, capture: MediaCapture): Material {
  const quoted = capture.text !== undefined;
  return buildMaterial('excerpt', id, {
    sourceId,
    role: quoted ? 'Quotation' : 'Timecode',
    body: capture.text ?? '',
    ...(capture.locator.frameHash !== undefined && { mediaHash: capture.locator.frameHash }),
    evidence: {
      revisionId,
      mode: quoted ? 'quotation' : 'marker',
      selectedText: capture.text ?? '',
      selector: capture.locator,
    },
  });
}

function sourceMaterials(): Material[] {
  return [
    buildMaterial('source', 's1', {
      title: 'Example article',
      role: 'Bookmark',
      url: ARTICLE_URL,
      linkPreview: { url: ARTICLE_URL, status: 'ready', imageUrl: 'https://example.com/preview.png' },
      previewHash: HASH_PREVIEW,
      activeRevisionId: 'r-article',
    }),
    buildMaterial('excerpt', 'x1', {
      title: 'Article · Saved article',
      role: 'Quotation',
      body: 'quick',
      locator: 'Saved article',
      sourceId: 's1',
      evidence: articleEvidence(4, 9),
    }),
    buildMaterial('pdf', 'pdf1', { mediaHash: HASH_PDF, activeRevisionId: 'r-pdf' }),
    buildMaterial('audio', 'a1', { mediaHash: HASH_AUDIO, activeRevisionId: 'r-audio' }),
    buildMaterial('video', 'v1', { mediaHash: HASH_VIDEO, activeRevisionId: 'r-video' }),
  ];
}

function revisions(): SourceRevision[] {
  return [
    buildRevision('r-article', 's1', { title: 'Article', text: ARTICLE_TEXT }),
    buildRevision('r-pdf', 'pdf1', { kind: 'pdf', mediaHash: HASH_PDF, pdfHighlights: [buildHighlight('h1')] }),
    buildRevision('r-audio', 'a1', {
      kind: 'audio',
      mediaHash: HASH_AUDIO,
      transcripts: [buildTranscript('t1')],
      activeTranscripts: { primary: 't1' },
      mediaCaptures: [{ id: 'constructor', label: 'Moment', locator: mediaLocator(HASH_AUDIO, 1_000) }],
    }),
    buildRevision('r-video', 'v1', { kind: 'video', mediaHash: HASH_VIDEO }),
  ];
}

/**
 * A valid version-2 workspace: notes n1 and n2 joined by a "supports"
 * relationship and a connection on the root board, n2 in column "col1", a
 * frame "f1"; a source "s1" with an article revision, its excerpt "x1"; a PDF,
 * an audio file with a transcript and a capture, a video; a board card onto
 * board "b2", which shows n1 and the provisional voice note "voice1"; in the
 * Inbox a note "n3" and the provisional voice note "voice2".
 */
export function materialWorkspace(): WorkspaceDocument {
  const voiceNote = { role: 'Voice note', title: 'Voice note' };
  return buildDocument({
    version: 2,
    objects: byId(
      buildMaterial('note', 'n1'),
      buildMaterial('note', 'n2'),
      buildMaterial('note', 'n3'),
      ...sourceMaterials(),
      buildMaterial('audio', 'voice1', voiceNote),
      buildMaterial('audio', 'voice2', voiceNote),
      buildBoardCard('bc1', 'b2'),
    ),
    sourceRevisions: byId(...revisions()),
    relationships: byId({ id: 'rel1', from: 'n1', to: 'n2', type: 'supports' }),
    placements: [
      buildPlacement('p-n1', 'n1'),
      buildPlacement('p-n2', 'n2'),
      buildPlacement('p-s1', 's1', { x: 300 }),
      buildPlacement('p-x1', 'x1', { x: 600 }),
      buildPlacement('p-bc1', 'bc1', { y: 400 }),
    ],
    edges: [buildEdge('e1', 'p-n1', 'p-n2', { relationshipId: 'rel1' })],
    sections: [buildColumn('col1', ['p-n2'], { x: 900 }), buildSection('f1', { x: 1_400 })],
    boards: {
      b2: buildBoard({
        boardTitle: 'Second',
        placements: [buildPlacement('q-n1', 'n1'), buildPlacement('q-voice1', 'voice1', { x: 300 })],
      }),
    },
    inbox: ['n3', 'voice2'],
  });
}

/** A deterministic source of numbers in [0, 1) (mulberry32), so a failing run repeats from its seed. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = state;
    mixed = Math.imul(mixed ^ (mixed >>> 15), mixed | 1);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4_294_967_296;
  };
}

type Random = () => number;

function pick<T>(random: Random, items: readonly T[]): T | undefined {
  return items[Math.floor(random() * items.length)];
}

function chance(random: Random, probability: number): boolean {
  return random() < probability;
}

/** A fresh id most of the time; now and then one that may already be taken. */
function freshId(random: Random, taken: readonly Id[]): Id {
  if (chance(random, 0.1)) return pick(random, taken) ?? 'g-0';
  return `g-${Math.floor(random() * 1e9).toString(36)}`;
}

function freshEvidenceId(random: Random): string {
  return chance(random, 0.2)
    ? (pick(random, PROTOTYPE_EVIDENCE_IDS) ?? '__proto__')
    : `g-${Math.floor(random() * 1e9).toString(36)}`;
}

interface Pool {
  readonly document: WorkspaceDocument;
  readonly materials: readonly Material[];
  readonly materialIds: readonly Id[];
  readonly revisions: readonly SourceRevision[];
  readonly boardIds: readonly Id[];
}

function poolOf(document: WorkspaceDocument): Pool {
  const materials = Object.values(document.objects);
  return {
    document,
    materials,
    materialIds: [...materials.map((material) => material.id), 'missing'],
    revisions: Object.values(document.sourceRevisions ?? {}),
    boardIds: [...allBoards(document).map(([id]) => id), 'missing'],
  };
}

function placementFor(random: Random, objectId: Id): Placement {
  const x = Math.floor(random() * 2_000);
  const y = Math.floor(random() * 2_000);
  return buildPlacement(`p-${objectId}`, objectId, { x, y });
}

function sectionChoice(random: Random, document: WorkspaceDocument): { sectionId?: Id; sectionIndex?: number } {
  if (!chance(random, 0.3)) return {};
  const section = pick(random, document.sections ?? []);
  return section === undefined ? {} : { sectionId: section.id, sectionIndex: Math.floor(random() * 3) };
}

function revisionsOfKind(pool: Pool, ...kinds: readonly string[]): SourceRevision[] {
  return pool.revisions.filter((revision) => kinds.includes(revision.kind));
}

/** A revision for `source` of the kind its material takes, with an original where the kind needs one. */
function revisionFor(random: Random, source: Material, taken: readonly Id[]): SourceRevision {
  const id = freshId(random, taken);
  switch (source.kind) {
    case 'pdf':
      return buildRevision(id, source.id, { kind: 'pdf', mediaHash: HASH_PDF });
    case 'audio':
      return buildRevision(id, source.id, { kind: 'audio', mediaHash: HASH_RECORDING });
    case 'video':
      return buildRevision(id, source.id, { kind: 'video', mediaHash: HASH_VIDEO });
    default:
      return buildRevision(id, source.id, { title: 'Recaptured', text: ARTICLE_TEXT });
  }
}

function materialCommand(random: Random, pool: Pool): MaterialCommand {
  const { document, materialIds } = pool;
  const material = pick(random, pool.materials);
  const id = pick(random, materialIds) ?? 'missing';
  switch (pick(random, ['edit', 'trash', 'restore', 'copy', 'capture', 'commit', 'preview'] as const)) {
    case 'edit': {
      const fields = pick(random, [
        { title: 'Edited' },
        { url: `${ARTICLE_URL}/${id}` },
        { url: ARTICLE_URL },
        { tone: 'sage' },
      ]);
      return { type: 'edit', id, fields: fields ?? {} };
    }
    case 'trash':
      return { type: 'trashObject', id, at: TRASHED_AT };
    case 'restore':
      return { type: 'restoreObject', id: pick(random, Object.keys(document.trash ?? {})) ?? id };
    case 'copy': {
      const objectId = freshId(random, materialIds);
      return {
        type: 'independentCopy',
        sourceId: id,
        objectId,
        ...(chance(random, 0.5) && { placement: { ...placementFor(random, objectId), groupId: 'g' } }),
      };
    }
    case 'capture':
      return { type: 'capture', objects: [buildMaterial('note', freshId(random, materialIds))] };
    case 'commit':
      return { type: 'commitCaptures', items: [captureItem(random, pool), captureItem(random, pool)] };
    default: {
      const url = material?.url ?? ARTICLE_URL;
      const ready = chance(random, 0.5);
      return {
        type: 'linkPreview',
        id: material?.id ?? id,
        preview: ready
          ? { url, status: 'ready', imageUrl: 'https://example.com/new.png' }
          : { url, status: 'unavailable' },
        ...(ready && chance(random, 0.5) && { previewHash: HASH_PREVIEW }),
        ...(chance(random, 0.3) && { title: 'Fetched title', defaultTitle: material?.title }),
      };
    }
  }
}

function captureItem(random: Random, pool: Pool) {
  const objectId = freshId(random, pool.materialIds);
  const isSource = chance(random, 0.4);
  const object = isSource
    ? buildMaterial('source', objectId, { url: ARTICLE_URL, role: 'Bookmark' })
    : buildMaterial('note', objectId);
  const boardId = pick(random, pool.boardIds) ?? 'root';
  const sectionId = chance(random, 0.3) ? pick(random, ['col1', 'f1', 'gone']) : undefined;
  return {
    object,
    ...(isSource && { revision: revisionFor(random, object, []) }),
    ...(chance(random, 0.8) && { destination: { boardId, ...(sectionId !== undefined && { sectionId }) } }),
    placement: placementFor(random, objectId),
  };
}

function relationshipCommand(random: Random, pool: Pool): MaterialCommand {
  const relationshipIds = [...Object.keys(pool.document.relationships ?? {}), 'missing'];
  const existing = pick(random, relationshipIds) ?? 'missing';
  const type = pick(random, RELATIONSHIP_TYPES) ?? 'related_to';
  switch (pick(random, ['add', 'edit', 'remove'] as const)) {
    case 'add':
      return {
        type: 'addRelationship',
        relationship: {
          id: freshId(random, relationshipIds),
          from: pick(random, pool.materialIds) ?? 'n1',
          to: pick(random, pool.materialIds) ?? 'n2',
          type,
          ...(chance(random, 0.6) && { label: pick(random, ['Label', ' ', ' Spaced ']) }),
        },
      };
    case 'edit':
      return {
        type: 'editRelationship',
        id: existing,
        fields: {
          ...(chance(random, 0.6) && { type }),
          ...(chance(random, 0.4) && { label: pick(random, ['Label', '', 'Other']) }),
          ...(chance(random, 0.3) && { note: 'A note' }),
        },
      };
    default:
      return { type: 'removeRelationship', id: existing };
  }
}

function voiceNote(id: Id): Material {
  return buildMaterial('audio', id, { role: 'Voice note', title: 'Voice note', mediaHash: HASH_RECORDING });
}

function sourceCommand(random: Random, pool: Pool): MaterialCommand {
  const { document, materialIds } = pool;
  const revisionIds = pool.revisions.map((revision) => revision.id);
  const voiceIds = pool.materials.filter((material) => material.role === 'Voice note').map((material) => material.id);
  switch (pick(random, ['revision', 'original', 'finalize', 'discard', 'accessibility'] as const)) {
    case 'revision': {
      const source = pick(random, pool.materials) ?? buildMaterial('source', 'missing');
      return {
        type: 'sourceRevision',
        revision: revisionFor(random, source, revisionIds),
        ...(chance(random, 0.3) && { sourceFields: { title: 'Renamed source' } }),
      };
    }
    case 'original': {
      const objectId = freshId(random, materialIds);
      const object = buildMaterial('pdf', objectId, { mediaHash: HASH_PDF });
      return {
        type: 'addOriginal',
        object,
        placement: placementFor(random, objectId),
        ...(chance(random, 0.7) && { revision: revisionFor(random, object, revisionIds) }),
        ...sectionChoice(random, document),
      };
    }
    case 'finalize': {
      const objectId = chance(random, 0.6) ? (pick(random, voiceIds) ?? 'voice-new') : `voice-${freshId(random, [])}`;
      const object = voiceNote(objectId);
      return { type: 'finalizeVoiceNote', object, revision: revisionFor(random, object, revisionIds) };
    }
    case 'discard':
      return { type: 'discardProvisionalVoice', id: pick(random, [...voiceIds, ...materialIds]) ?? 'missing' };
    default: {
      const revision = pick(random, pool.revisions);
      const accessibility = pick(random, [
        undefined,
        { transcript: 'Spoken words' },
        { captions: { language: 'en', cues: [{ startMs: 0, endMs: 1_000, text: 'Hello' }] } },
        { captions: { language: 'en', cues: [] } },
      ]);
      return { type: 'sourceAccessibility', revisionId: revision?.id ?? 'missing', accessibility };
    }
  }
}

function mediaCaptureCommand(random: Random, pool: Pool): MaterialCommand {
  const revision = pick(random, revisionsOfKind(pool, 'audio', 'video'));
  if (revision === undefined) return { type: 'deleteMediaCapture', revisionId: 'missing', id: 'x' };
  const captures = revision.mediaCaptures ?? [];
  const stored = pick(random, captures);
  switch (pick(random, ['save', 'rename', 'delete'] as const)) {
    case 'save': {
      const existing = stored !== undefined && chance(random, 0.3);
      const capture: MediaCapture = existing
        ? stored
        : {
            id: freshEvidenceId(random),
            label: chance(random, 0.9) ? 'Captured moment' : ' ',
            locator: mediaLocator(revision.mediaHash ?? HASH_AUDIO, Math.floor(random() * 5_000), {
              ...(chance(random, 0.5) && { endMs: 6_000 }),
            }),
          };
      const withCard = chance(random, 0.5);
      const objectId = freshId(random, pool.materialIds);
      return {
        type: 'saveMediaCapture',
        revisionId: revision.id,
        capture,
        ...(existing && { existing: true }),
        ...(withCard && {
          object: captureExcerpt(objectId, revision.sourceId, revision.id, capture),
          placement: placementFor(random, objectId),
        }),
      };
    }
    case 'rename':
      return {
        type: 'renameMediaCapture',
        revisionId: revision.id,
        id: stored?.id ?? 'missing',
        label: pick(random, ['Renamed', '', 'x'.repeat(241), stored?.label ?? 'Same']) ?? 'Renamed',
      };
    default:
      return { type: 'deleteMediaCapture', revisionId: revision.id, id: stored?.id ?? 'missing' };
  }
}

function transcriptCommand(random: Random, pool: Pool): MaterialCommand {
  const revision = pick(random, revisionsOfKind(pool, 'audio', 'video', 'pdf'));
  const revisionId = revision?.id ?? 'missing';
  const hash = chance(random, 0.9) ? (revision?.mediaHash ?? HASH_AUDIO) : HASH_FRAME;
  const transcript = pick(random, revision?.transcripts ?? []);
  switch (pick(random, ['accept', 'edit', 'activate'] as const)) {
    case 'accept':
      return {
        type: 'acceptTranscript',
        revisionId,
        hash,
        transcript: buildTranscript(freshEvidenceId(random), chance(random, 0.3) ? { track: 2 } : {}),
      };
    case 'edit':
      return {
        type: 'editTranscript',
        revisionId,
        hash,
        id: transcript?.id ?? 'missing',
        segmentId: pick(random, ['s1', '__proto__', 'constructor']) ?? 's1',
        text: 'Corrected words',
      };
    default:
      return { type: 'activateTranscript', revisionId, hash, id: transcript?.id ?? 'missing' };
  }
}

function pdfCommand(random: Random, pool: Pool): MaterialCommand {
  const revision = pick(random, revisionsOfKind(pool, 'pdf', 'article'));
  const revisionId = revision?.id ?? 'missing';
  if (chance(random, 0.5)) {
    const highlightIds = (revision?.pdfHighlights ?? []).map((highlight) => highlight.id);
    return { type: 'deletePdfHighlight', revisionId, id: pick(random, [...highlightIds, 'missing']) ?? 'missing' };
  }
  const highlight = buildHighlight(freshId(random, ['h1']), Math.floor(random() * 3));
  return { type: 'highlightPdf', revisionId, highlight: chance(random, 0.9) ? highlight : { ...highlight, text: ' ' } };
}

function excerptCommand(random: Random, pool: Pool): MaterialCommand {
  const articles = revisionsOfKind(pool, 'article');
  const revision = pick(random, articles);
  const start = Math.floor(random() * 40);
  const evidence = articleEvidence(start, start + 3 + Math.floor(random() * 20), revision?.id ?? 'missing');
  if (chance(random, 0.5)) {
    const objectId = freshId(random, pool.materialIds);
    return {
      type: 'saveExcerpt',
      object: buildMaterial('excerpt', objectId, {
        sourceId: revision?.sourceId ?? 's1',
        role: 'Quotation',
        body: evidence.selectedText,
        evidence,
      }),
      placement: placementFor(random, objectId),
      ...sectionChoice(random, pool.document),
    };
  }
  const excerpt = pick(
    random,
    pool.materials.filter((material) => material.kind === 'excerpt' && material.evidence?.selector.kind === 'article'),
  );
  const target = articles.find((candidate) => candidate.sourceId === excerpt?.sourceId) ?? revision;
  return {
    type: 'reanchorExcerpt',
    id: excerpt?.id ?? 'missing',
    previous: chance(random, 0.9) && excerpt?.evidence !== undefined ? excerpt.evidence : evidence,
    evidence: { ...evidence, revisionId: target?.id ?? 'missing' },
  };
}

const FAMILIES = [
  materialCommand,
  relationshipCommand,
  sourceCommand,
  mediaCaptureCommand,
  transcriptCommand,
  pdfCommand,
  excerptCommand,
] as const;

/** One material, source or evidence command drawn against `document`. */
export function randomMaterialCommand(document: WorkspaceDocument, random: Random): MaterialCommand {
  const family = pick(random, FAMILIES) ?? materialCommand;
  return family(random, poolOf(document));
}

/**
 * The names of the members whose values are not the very same object or value
 * in both records, sorted; what a command rebuilt, as identity tells it.
 */
export function changedMembers(before: object, after: object): string[] {
  const read = (record: object, name: string): unknown => ownMember(record as Readonly<Record<string, unknown>>, name);
  const names = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...names].filter((name) => read(before, name) !== read(after, name)).sort();
}

/** Freezes a document and everything in it, so a command that writes into its input throws. */
export function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}

/** One test a case: each refused command gives back the very same document. */
export function refusalTable(document: WorkspaceDocument, cases: readonly (readonly [string, MaterialCommand])[]) {
  it.each(cases)('refuses %s with the very same document', (_name, command) => {
    expect(CommandReducer(document, command)).toBe(document);
  });
}
