// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from './document';
import type { Evidence, MediaCapture, SourceRevision } from './material';
import {
  articleEvidence,
  buildHighlight,
  buildTranscript,
  captureExcerpt,
  changedMembers,
  deepFreeze,
  HASH_AUDIO,
  HASH_FRAME,
  HASH_VIDEO,
  materialWorkspace,
  mediaLocator,
  PROTOTYPE_EVIDENCE_IDS,
  TRASHED_AT,
  refusalTable,
} from './materialCommands.testing';
import { CommandReducer } from './reducer';
import { buildMaterial, buildPlacement, buildRevision } from './testing';
import { validateWorkspace } from './validate';

const WORKSPACE = deepFreeze(materialWorkspace());

function withRecords(overrides: Partial<WorkspaceDocument>): WorkspaceDocument {
  return deepFreeze({ ...WORKSPACE, ...overrides });
}

function revision(document: WorkspaceDocument, id: string): SourceRevision {
  const found = document.sourceRevisions?.[id];
  if (found === undefined) throw new Error(`no revision ${id}`);
  return found;
}

/** Only the one revision changed, and nothing else in the document. */
function expectOnlyRevisionChanged(before: WorkspaceDocument, after: WorkspaceDocument, id: string) {
  expect(changedMembers(before, after)).toEqual(['sourceRevisions']);
  expect(changedMembers(before.sourceRevisions!, after.sourceRevisions!)).toEqual([id]);
}

describe('saveMediaCapture', () => {
  const moment = (id: string, overrides: Partial<MediaCapture> = {}): MediaCapture => ({
    id,
    label: 'Moment',
    locator: mediaLocator(HASH_AUDIO, 3_000, { endMs: 5_000 }),
    ...overrides,
  });

  it.each(PROTOTYPE_EVIDENCE_IDS.filter((id) => id !== 'constructor'))('stores a capture with the id %s', (id) => {
    const capture = moment(id);
    const result = CommandReducer(WORKSPACE, { type: 'saveMediaCapture', revisionId: 'r-audio', capture });
    expect(revision(result, 'r-audio').mediaCaptures?.at(-1)).toBe(capture);
    expectOnlyRevisionChanged(WORKSPACE, result, 'r-audio');
    expect(() => validateWorkspace(JSON.parse(JSON.stringify(result)))).not.toThrow();
  });

  it('makes a card of a new capture, tied to its source', () => {
    const capture = moment('m2');
    const object = captureExcerpt('card', 'a1', 'r-audio', capture);
    const placement = buildPlacement('p-card', 'card');
    const result = CommandReducer(WORKSPACE, {
      type: 'saveMediaCapture',
      revisionId: 'r-audio',
      capture,
      object,
      placement,
    });
    expect(revision(result, 'r-audio').mediaCaptures).toHaveLength(2);
    expect(result.placements.at(-1)).toBe(placement);
    expect(result.relationships?.['derived-card']).toEqual({
      id: 'derived-card',
      from: 'card',
      to: 'a1',
      type: 'derived_from',
    });
    expect(validateWorkspace(result)).toBe(result);
  });

  it('makes a card of a stored capture without storing it twice', () => {
    const stored = revision(WORKSPACE, 'r-audio').mediaCaptures![0]!;
    const object = captureExcerpt('card', 'a1', 'r-audio', stored);
    const result = CommandReducer(WORKSPACE, {
      type: 'saveMediaCapture',
      revisionId: 'r-audio',
      capture: stored,
      existing: true,
      object,
      placement: buildPlacement('p-card', 'card'),
    });
    expect(result.sourceRevisions).toBe(WORKSPACE.sourceRevisions);
    expect(result.objects.card).toBe(object);
  });

  it('makes a card of a still frame that shows the frame', () => {
    const still = moment('still', { locator: mediaLocator(HASH_VIDEO, 65_250, { frameHash: HASH_FRAME }) });
    const object = captureExcerpt('card', 'v1', 'r-video', still);
    const result = CommandReducer(WORKSPACE, {
      type: 'saveMediaCapture',
      revisionId: 'r-video',
      capture: still,
      object,
      placement: buildPlacement('p-card', 'card'),
    });
    expect(result.objects.card?.mediaHash).toBe(HASH_FRAME);
  });

  const capture = moment('m2');
  const card = captureExcerpt('card', 'a1', 'r-audio', capture);
  const placement = buildPlacement('p-card', 'card');
  const withCard = (object: typeof card) =>
    ({ type: 'saveMediaCapture', revisionId: 'r-audio', capture, object, placement }) as const;
  const evidence = card.evidence!;
  refusalTable(WORKSPACE, [
    ['an unknown revision', { type: 'saveMediaCapture', revisionId: 'missing', capture }],
    ['a blank label', { type: 'saveMediaCapture', revisionId: 'r-audio', capture: moment('m2', { label: ' ' }) }],
    [
      'a place in other media',
      {
        type: 'saveMediaCapture',
        revisionId: 'r-audio',
        capture: moment('m2', { locator: mediaLocator(HASH_VIDEO, 0) }),
      },
    ],
    [
      'an id already used by a capture',
      { type: 'saveMediaCapture', revisionId: 'r-audio', capture: moment('constructor') },
    ],
    [
      'an existing capture that is not stored',
      { type: 'saveMediaCapture', revisionId: 'r-audio', capture, existing: true },
    ],
    ['a card under a material id in use', withCard({ ...card, id: 'n1' })],
    ['a card of another source', withCard({ ...card, sourceId: 'v1' })],
    [
      'a card whose place is not the capture',
      withCard({ ...card, evidence: { ...evidence, selector: mediaLocator(HASH_AUDIO, 3_000) } }),
    ],
    ['a card whose evidence fails its revision', withCard({ ...card, evidence: { ...evidence, mode: 'quotation' } })],
  ]);

  it('makes a card of a quoted passage only with the words the capture quotes', () => {
    const quote = { transcriptId: 't1', startId: 's1', endId: 's1', startOffset: 0, endOffset: 5 };
    const quoted = moment('q1', { locator: mediaLocator(HASH_AUDIO, 0, { endMs: 2_000, quote }), text: 'Hello' });
    const object = captureExcerpt('card', 'a1', 'r-audio', quoted);
    const command = { type: 'saveMediaCapture', revisionId: 'r-audio', capture: quoted, placement } as const;
    expect(CommandReducer(WORKSPACE, { ...command, object }).objects.card).toBe(object);
    const otherWords = { ...object, evidence: { ...object.evidence!, selectedText: 'Hello there' } };
    expect(CommandReducer(WORKSPACE, { ...command, object: otherWords })).toBe(WORKSPACE);
  });

  it('refuses a still-frame card that shows another image, and stores nothing of the command', () => {
    const still = moment('still', { locator: mediaLocator(HASH_VIDEO, 1_000, { frameHash: HASH_FRAME }) });
    const object = { ...captureExcerpt('card', 'v1', 'r-video', still), mediaHash: HASH_AUDIO };
    const command = { type: 'saveMediaCapture', revisionId: 'r-video', capture: still, object, placement } as const;
    expect(CommandReducer(WORKSPACE, command)).toBe(WORKSPACE);
  });
});

describe('renameMediaCapture and deleteMediaCapture', () => {
  it('renames the capture with the id "constructor" in place', () => {
    const result = CommandReducer(WORKSPACE, {
      type: 'renameMediaCapture',
      revisionId: 'r-audio',
      id: 'constructor',
      label: 'Better',
    });
    expect(revision(result, 'r-audio').mediaCaptures?.[0]).toMatchObject({ id: 'constructor', label: 'Better' });
    expectOnlyRevisionChanged(WORKSPACE, result, 'r-audio');
  });

  it('deletes the capture with the id "constructor"', () => {
    const result = CommandReducer(WORKSPACE, { type: 'deleteMediaCapture', revisionId: 'r-audio', id: 'constructor' });
    expect(revision(result, 'r-audio').mediaCaptures).toEqual([]);
    expectOnlyRevisionChanged(WORKSPACE, result, 'r-audio');
  });

  refusalTable(WORKSPACE, [
    [
      'a rename in an unknown revision',
      { type: 'renameMediaCapture', revisionId: 'missing', id: 'constructor', label: 'New' },
    ],
    [
      'a rename of an unknown capture',
      { type: 'renameMediaCapture', revisionId: 'r-audio', id: '__proto__', label: 'New' },
    ],
    [
      'a rename to the same label',
      { type: 'renameMediaCapture', revisionId: 'r-audio', id: 'constructor', label: 'Moment' },
    ],
    [
      'a rename to a blank label',
      { type: 'renameMediaCapture', revisionId: 'r-audio', id: 'constructor', label: '  ' },
    ],
    [
      'a rename to 241 characters',
      { type: 'renameMediaCapture', revisionId: 'r-audio', id: 'constructor', label: 'x'.repeat(241) },
    ],
    ['a deletion of an unknown capture', { type: 'deleteMediaCapture', revisionId: 'r-audio', id: '__proto__' }],
    ['a deletion in an unknown revision', { type: 'deleteMediaCapture', revisionId: 'missing', id: 'constructor' }],
  ]);
});

describe('transcript commands', () => {
  const accept = (document: WorkspaceDocument, id: string, track?: number) =>
    CommandReducer(document, {
      type: 'acceptTranscript',
      revisionId: 'r-audio',
      hash: HASH_AUDIO,
      transcript: buildTranscript(id, track === undefined ? {} : { track }),
    });

  it.each([
    ['a second transcript of a track waits to be chosen', undefined, { primary: 't1' }],
    ['the first transcript of a track becomes its active one', 2, { primary: 't1', 2: '__proto__' }],
  ])('accepts: %s', (_name, track, active) => {
    const result = accept(WORKSPACE, '__proto__', track);
    expect(revision(result, 'r-audio').transcripts?.map((transcript) => transcript.id)).toEqual(['t1', '__proto__']);
    expect(revision(result, 'r-audio').activeTranscripts).toEqual(active);
    expectOnlyRevisionChanged(WORKSPACE, result, 'r-audio');
  });

  it('activates a transcript with the id "__proto__" as an own member of the map', () => {
    const accepted = deepFreeze(accept(WORKSPACE, '__proto__'));
    const result = CommandReducer(accepted, {
      type: 'activateTranscript',
      revisionId: 'r-audio',
      hash: HASH_AUDIO,
      id: '__proto__',
    });
    const active = revision(result, 'r-audio').activeTranscripts!;
    expect(Object.entries(active)).toEqual([['primary', '__proto__']]);
    expect(Object.getPrototypeOf(active)).toBe(Object.prototype);
  });

  it('accepts activating the active transcript as a new document', () => {
    const command = { type: 'activateTranscript', revisionId: 'r-audio', hash: HASH_AUDIO, id: 't1' } as const;
    expect(CommandReducer(WORKSPACE, command)).not.toBe(WORKSPACE);
  });

  it.each(PROTOTYPE_EVIDENCE_IDS)('keeps a correction of segment %s as an own member', (segmentId) => {
    const transcript = buildTranscript('t1', { raw: [{ id: segmentId, startMs: 0, endMs: 1_000, text: 'Spoken' }] });
    const clean = withRecords({
      sourceRevisions: {
        ...WORKSPACE.sourceRevisions,
        'r-audio': { ...revision(WORKSPACE, 'r-audio'), transcripts: [transcript], mediaCaptures: [] },
      },
    });
    const result = CommandReducer(clean, {
      type: 'editTranscript',
      revisionId: 'r-audio',
      hash: HASH_AUDIO,
      id: 't1',
      segmentId,
      text: 'Fixed',
    });
    const edits = revision(result, 'r-audio').transcripts![0]!.edits!;
    expect(Object.entries(edits)).toEqual([[segmentId, 'Fixed']]);
    expect(Object.getPrototypeOf(edits)).toBe(Object.prototype);
    expect(() => validateWorkspace(JSON.parse(JSON.stringify(result)))).not.toThrow();
  });

  const edit = { type: 'editTranscript', revisionId: 'r-audio', hash: HASH_AUDIO, id: 't1', text: 'Fixed' } as const;
  refusalTable(WORKSPACE, [
    [
      'a transcript of other media',
      { type: 'acceptTranscript', revisionId: 'r-audio', hash: HASH_VIDEO, transcript: buildTranscript('t2') },
    ],
    [
      'a transcript id in use',
      { type: 'acceptTranscript', revisionId: 'r-audio', hash: HASH_AUDIO, transcript: buildTranscript('t1') },
    ],
    [
      'an invalid transcript',
      {
        type: 'acceptTranscript',
        revisionId: 'r-audio',
        hash: HASH_AUDIO,
        transcript: buildTranscript('t2', { durationMs: 1_000 }),
      },
    ],
    [
      'a transcript of an unknown revision',
      { type: 'acceptTranscript', revisionId: 'missing', hash: HASH_AUDIO, transcript: buildTranscript('t2') },
    ],
    ['a correction of a segment the transcript lacks', { ...edit, segmentId: 'constructor' }],
    ['a correction of an unknown transcript', { ...edit, id: 't9', segmentId: 's1' }],
    ['a correction for other media', { ...edit, hash: HASH_VIDEO, segmentId: 's1' }],
    [
      'activating an unknown transcript',
      { type: 'activateTranscript', revisionId: 'r-audio', hash: HASH_AUDIO, id: '__proto__' },
    ],
  ]);

  it('refuses a transcript on a PDF, whose hash matches', () => {
    const pdf = revision(WORKSPACE, 'r-pdf');
    const command = {
      type: 'acceptTranscript',
      revisionId: 'r-pdf',
      hash: pdf.mediaHash!,
      transcript: buildTranscript('t2'),
    } as const;
    expect(CommandReducer(WORKSPACE, command)).toBe(WORKSPACE);
  });
});

describe('PDF highlights', () => {
  it('appends and deletes highlights', () => {
    const added = CommandReducer(WORKSPACE, {
      type: 'highlightPdf',
      revisionId: 'r-pdf',
      highlight: buildHighlight('h2', 1),
    });
    expect(revision(added, 'r-pdf').pdfHighlights?.map((highlight) => highlight.id)).toEqual(['h1', 'h2']);
    expectOnlyRevisionChanged(WORKSPACE, added, 'r-pdf');
    const deleted = CommandReducer(deepFreeze(added), { type: 'deletePdfHighlight', revisionId: 'r-pdf', id: 'h1' });
    expect(revision(deleted, 'r-pdf').pdfHighlights?.map((highlight) => highlight.id)).toEqual(['h2']);
  });

  refusalTable(
    withRecords({
      sourceRevisions: {
        ...WORKSPACE.sourceRevisions,
        'r-pdf2': buildRevision('r-pdf2', 'pdf1', { kind: 'pdf', mediaHash: HASH_AUDIO }),
      },
      trash: { s1: TRASHED_AT },
    }),
    [
      ['a highlight on an article', { type: 'highlightPdf', revisionId: 'r-article', highlight: buildHighlight('h2') }],
      [
        'a highlight in an unknown revision',
        { type: 'highlightPdf', revisionId: 'missing', highlight: buildHighlight('h2') },
      ],
      ['a highlight id in use', { type: 'highlightPdf', revisionId: 'r-pdf', highlight: buildHighlight('h1') }],
      [
        'a highlight of blank text',
        { type: 'highlightPdf', revisionId: 'r-pdf', highlight: { ...buildHighlight('h2'), text: ' ' } },
      ],
      ['a deletion of an unknown highlight', { type: 'deletePdfHighlight', revisionId: 'r-pdf', id: 'h9' }],
      ['a deletion on an article', { type: 'deletePdfHighlight', revisionId: 'r-article', id: 'h1' }],
    ],
  );

  it('refuses highlights of a PDF in the Trash', () => {
    const trashed = withRecords({ trash: { pdf1: TRASHED_AT } });
    expect(
      CommandReducer(trashed, { type: 'highlightPdf', revisionId: 'r-pdf', highlight: buildHighlight('h2') }),
    ).toBe(trashed);
    expect(CommandReducer(trashed, { type: 'deletePdfHighlight', revisionId: 'r-pdf', id: 'h1' })).toBe(trashed);
  });
});

describe('saveExcerpt', () => {
  const excerpt = (evidence: Evidence, sourceId = 's1') =>
    buildMaterial('excerpt', 'x2', { sourceId, role: 'Quotation', body: evidence.selectedText, evidence });
  const placement = buildPlacement('p-x2', 'x2');

  it('adds the excerpt card with a relationship to its source', () => {
    const result = CommandReducer(WORKSPACE, {
      type: 'saveExcerpt',
      object: excerpt(articleEvidence(10, 19)),
      placement,
    });
    expect(result.objects.x2?.evidence?.selectedText).toBe('brown fox');
    expect(result.relationships?.['derived-x2']).toEqual({
      id: 'derived-x2',
      from: 'x2',
      to: 's1',
      type: 'derived_from',
    });
    expect(changedMembers(WORKSPACE, result)).toEqual(['objects', 'placements', 'relationships']);
    expect(validateWorkspace(result)).toBe(result);
  });

  const evidence = articleEvidence(10, 19);
  refusalTable(
    withRecords({ sourceRevisions: { ...WORKSPACE.sourceRevisions, 'r-other': buildRevision('r-other', 'pdf1') } }),
    [
      ['an id in use', { type: 'saveExcerpt', object: { ...excerpt(evidence), id: 'x1' }, placement }],
      [
        'evidence in an unknown revision',
        { type: 'saveExcerpt', object: excerpt({ ...evidence, revisionId: 'missing' }), placement },
      ],
      [
        'evidence in a revision of another source',
        { type: 'saveExcerpt', object: excerpt({ ...evidence, revisionId: 'r-other' }), placement },
      ],
      [
        'words that are not at the place',
        { type: 'saveExcerpt', object: excerpt({ ...evidence, selectedText: 'brown cat' }), placement },
      ],
      ['no evidence', { type: 'saveExcerpt', object: buildMaterial('excerpt', 'x2', { sourceId: 's1' }), placement }],
    ],
  );

  it('refuses an excerpt of a source in the Trash', () => {
    const trashed = withRecords({ trash: { s1: TRASHED_AT } });
    expect(CommandReducer(trashed, { type: 'saveExcerpt', object: excerpt(evidence), placement })).toBe(trashed);
  });
});

describe('reanchorExcerpt', () => {
  const previous = articleEvidence(4, 9);
  const moved = articleEvidence(10, 19, 'r-article2');
  const recaptured = withRecords({
    sourceRevisions: {
      ...WORKSPACE.sourceRevisions,
      'r-article2': { ...revision(WORKSPACE, 'r-article'), id: 'r-article2', title: 'Article again' },
    },
  });

  it.each([
    [
      'a quotation with the automatic title',
      'Article · Saved article',
      moved,
      { title: 'Article again · Saved article', body: 'brown fox', role: 'Quotation' },
    ],
    ['a quotation with a title of its own', 'Mine', moved, { title: 'Mine', body: 'brown fox', role: 'Quotation' }],
    [
      'a paraphrase',
      'Mine',
      { ...moved, mode: 'paraphrase', interpretation: 'A fox' },
      { body: 'A fox', role: 'Paraphrase' },
    ],
  ] as const)('re-anchors %s', (_name, title, evidence, expected) => {
    const document = deepFreeze({
      ...recaptured,
      objects: { ...recaptured.objects, x1: { ...recaptured.objects.x1!, title } },
    });
    const result = CommandReducer(document, { type: 'reanchorExcerpt', id: 'x1', previous, evidence });
    expect(result.objects.x1).toMatchObject({ ...expected, locator: 'Saved article', evidence });
    expect(changedMembers(document, result)).toEqual(['objects']);
    expect(changedMembers(document.objects, result.objects)).toEqual(['x1']);
    expect(validateWorkspace(result)).toBe(result);
  });

  it('re-anchors a time marker as a timecode without text', () => {
    const marker: Evidence = {
      revisionId: 'r-audio',
      mode: 'marker',
      selectedText: '',
      selector: { kind: 'time', seconds: 65 },
    };
    const later: Evidence = { ...marker, selector: { kind: 'time', seconds: 130 } };
    const document = withRecords({
      objects: {
        ...WORKSPACE.objects,
        x2: buildMaterial('excerpt', 'x2', { sourceId: 'a1', title: 'Revision · 1:05', evidence: marker }),
      },
    });
    const result = CommandReducer(document, { type: 'reanchorExcerpt', id: 'x2', previous: marker, evidence: later });
    expect(result.objects.x2).toMatchObject({ title: 'Revision · 2:10', body: '', role: 'Timecode', locator: '2:10' });
  });

  refusalTable(recaptured, [
    [
      'a stale previous evidence',
      { type: 'reanchorExcerpt', id: 'x1', previous: articleEvidence(4, 10), evidence: moved },
    ],
    ['a material that is no excerpt', { type: 'reanchorExcerpt', id: 'n1', previous, evidence: moved }],
    ['an unknown excerpt', { type: 'reanchorExcerpt', id: 'missing', previous, evidence: moved }],
    [
      'a revision of another source',
      { type: 'reanchorExcerpt', id: 'x1', previous, evidence: { ...moved, revisionId: 'r-pdf' } },
    ],
    [
      'evidence that fails its revision',
      { type: 'reanchorExcerpt', id: 'x1', previous, evidence: { ...moved, selectedText: 'brown cat' } },
    ],
  ]);

  it.each(['x1', 's1'])('refuses when %s is in the Trash', (trashedId) => {
    const trashed = deepFreeze({ ...recaptured, trash: { [trashedId]: TRASHED_AT } });
    expect(CommandReducer(trashed, { type: 'reanchorExcerpt', id: 'x1', previous, evidence: moved })).toBe(trashed);
  });
});
