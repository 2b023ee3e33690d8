// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { currentBoardId, type WorkspaceDocument } from './document';
import {
  changedMembers,
  deepFreeze,
  HASH_AUDIO,
  HASH_PDF,
  HASH_RECORDING,
  materialWorkspace,
  TRASHED_AT,
  refusalTable,
} from './materialCommands.testing';
import { CommandReducer } from './reducer';
import { buildBoard, buildBoardCard, buildMaterial, buildPlacement, buildRevision, byId } from './testing';
import { validateWorkspace } from './validate';

const WORKSPACE = deepFreeze(materialWorkspace());

function withRecords(overrides: Partial<WorkspaceDocument>): WorkspaceDocument {
  return deepFreeze({ ...WORKSPACE, ...overrides });
}

describe('sourceRevision', () => {
  it('stores the revision, makes it active and merges the source fields', () => {
    const revision = buildRevision('r-new', 'pdf1', { kind: 'pdf', mediaHash: HASH_PDF });
    const result = CommandReducer(WORKSPACE, { type: 'sourceRevision', revision, sourceFields: { title: 'Renamed' } });
    expect(result.sourceRevisions?.['r-new']).toBe(revision);
    expect(result.objects.pdf1).toMatchObject({ id: 'pdf1', title: 'Renamed', activeRevisionId: 'r-new' });
    expect(changedMembers(WORKSPACE, result)).toEqual(['objects', 'sourceRevisions']);
    expect(changedMembers(WORKSPACE.sourceRevisions!, result.sourceRevisions!)).toEqual(['r-new']);
    expect(changedMembers(WORKSPACE.objects, result.objects)).toEqual(['pdf1']);
  });

  refusalTable(WORKSPACE, [
    ['an unknown source', { type: 'sourceRevision', revision: buildRevision('r-new', 'missing') }],
    ['a material of no source kind', { type: 'sourceRevision', revision: buildRevision('r-new', 'n1') }],
    ['a revision id in use', { type: 'sourceRevision', revision: buildRevision('r-pdf', 's1') }],
  ]);
});

describe('addOriginal', () => {
  const pdf = buildMaterial('pdf', 'pdf2', { mediaHash: HASH_PDF });
  const placement = buildPlacement('p-pdf2', 'pdf2');

  it('adds the card and then the revision', () => {
    const revision = buildRevision('r-pdf2', 'pdf2', { kind: 'pdf', mediaHash: HASH_PDF });
    const result = CommandReducer(WORKSPACE, { type: 'addOriginal', object: pdf, placement, revision });
    expect(result.placements.at(-1)).toBe(placement);
    expect(result.objects.pdf2?.activeRevisionId).toBe('r-pdf2');
    expect(validateWorkspace(result)).toBe(result);
  });

  it('files the card into a column without a revision', () => {
    const result = CommandReducer(WORKSPACE, { type: 'addOriginal', object: pdf, placement, sectionId: 'col1' });
    expect(result.sections?.[0]?.children).toEqual(['p-n2', 'p-pdf2']);
    expect(result.sourceRevisions).toBe(WORKSPACE.sourceRevisions);
  });

  refusalTable(WORKSPACE, [
    ['a material id in use', { type: 'addOriginal', object: buildMaterial('pdf', 'n1'), placement }],
    ['a board card the board cannot hold', { type: 'addOriginal', object: buildBoardCard('bc2', 'root'), placement }],
  ]);
});

describe('finalizeVoiceNote', () => {
  const recorded = (id: string) =>
    buildMaterial('audio', id, { role: 'Voice note', title: 'Recorded', mediaHash: HASH_RECORDING });
  const revision = (id: string) => buildRevision(`r-${id}`, id, { kind: 'audio', mediaHash: HASH_RECORDING });
  const finalize = (document: WorkspaceDocument, id: string) =>
    CommandReducer(document, { type: 'finalizeVoiceNote', object: recorded(id), revision: revision(id) });

  it.each([
    [
      'a voice note in the Inbox stays there once',
      WORKSPACE,
      'voice2',
      ['n3', 'voice2'],
      ['objects', 'sourceRevisions'],
    ],
    ['a voice note with a card is not filed', WORKSPACE, 'voice1', ['n3', 'voice2'], ['objects', 'sourceRevisions']],
    [
      'a new voice note is filed',
      WORKSPACE,
      'voice3',
      ['n3', 'voice2', 'voice3'],
      ['inbox', 'objects', 'sourceRevisions'],
    ],
    [
      'a voice note neither placed nor filed is filed',
      withRecords({ inbox: ['n3'] }),
      'voice2',
      ['n3', 'voice2'],
      ['inbox', 'objects', 'sourceRevisions'],
    ],
  ] as const)('%s', (_name, document, id, inbox, changed) => {
    const result = finalize(document, id);
    expect(result.inbox).toEqual(inbox);
    expect(result.objects[id]).toMatchObject({ mediaHash: HASH_RECORDING, activeRevisionId: `r-${id}` });
    expect(changedMembers(document, result)).toEqual(changed);
    expect(changedMembers(document.objects, result.objects)).toEqual([id]);
    expect(validateWorkspace(result)).toBe(result);
  });

  it('restores a trashed voice note first', () => {
    const result = finalize(withRecords({ trash: { voice2: TRASHED_AT, n1: TRASHED_AT } }), 'voice2');
    expect(result.trash).toEqual({ n1: TRASHED_AT });
  });

  it('keeps the recorded fields even when the revision cannot be stored', () => {
    const document = withRecords({
      sourceRevisions: { ...WORKSPACE.sourceRevisions, 'r-voice2': buildRevision('r-voice2', 's1') },
    });
    const result = finalize(document, 'voice2');
    expect(result).not.toBe(document);
    expect(result.objects.voice2?.mediaHash).toBe(HASH_RECORDING);
    expect(result.sourceRevisions).toBe(document.sourceRevisions);
  });

  refusalTable(WORKSPACE, [
    ['a voice note already finalized', { type: 'finalizeVoiceNote', object: recorded('a1'), revision: revision('a1') }],
  ]);
});

describe('discardProvisionalVoice', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('removes a voice note with its cards on other boards and leaves the current board current', () => {
    const document = withRecords({ boards: { b2: WORKSPACE.boards!.b2!, b3: buildBoard() } });
    const result = CommandReducer(document, { type: 'discardProvisionalVoice', id: 'voice1' });
    expect(Object.hasOwn(result.objects, 'voice1')).toBe(false);
    expect(result.boards?.b2?.placements.map((placement) => placement.id)).toEqual(['q-n1']);
    expect(currentBoardId(result)).toBe('root');
    expect(Object.keys(result.boards ?? {})).toEqual(['b2', 'b3']);
    expect(result.boards?.b3).toBe(document.boards?.b3);
    expect(changedMembers(document, result)).toEqual(['boards', 'objects']);
    expect(validateWorkspace(result)).toBe(result);
  });

  it('removes its Trash and Inbox entries, its cards on the current board and the revisions that name it', () => {
    const voiceRevision = buildRevision('r-voice2', 'voice2', { kind: 'audio', mediaHash: HASH_AUDIO });
    const document = withRecords({
      placements: [...WORKSPACE.placements, buildPlacement('p-voice2', 'voice2')],
      sourceRevisions: { ...WORKSPACE.sourceRevisions, 'r-voice2': voiceRevision },
      trash: { voice2: TRASHED_AT },
    });
    const result = CommandReducer(document, { type: 'discardProvisionalVoice', id: 'voice2' });
    expect(result.inbox).toEqual(['n3']);
    expect(result.trash).toEqual({});
    expect(result.placements).toEqual(WORKSPACE.placements);
    expect(Object.keys(result.sourceRevisions ?? {})).toEqual(['r-article', 'r-pdf', 'r-audio', 'r-video']);
    expect(result.boards).toBe(document.boards);
    expect(() => validateWorkspace(JSON.parse(JSON.stringify(result)))).not.toThrow();
  });

  it.each([
    ['a relationship', { relationships: byId({ id: 'rel2', from: 'n1', to: 'voice2', type: 'supports' as const }) }],
    [
      'a material taken from it',
      { objects: { ...WORKSPACE.objects, x2: buildMaterial('excerpt', 'x2', { sourceId: 'voice2' }) } },
    ],
  ])('moves a voice note that %s refers to into the Trash', (_name, overrides) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2025-03-04T05:06:07.089Z'));
    const document = withRecords(overrides);
    const result = CommandReducer(document, { type: 'discardProvisionalVoice', id: 'voice2' });
    expect(result.trash).toEqual({ voice2: '2025-03-04T05:06:07.089Z' });
    expect(changedMembers(document, result)).toEqual(['trash']);
  });

  refusalTable(
    withRecords({
      objects: {
        ...WORKSPACE.objects,
        saved: buildMaterial('audio', 'saved', { role: 'Voice note', mediaHash: HASH_RECORDING }),
        song: buildMaterial('audio', 'song'),
        spoken: buildMaterial('note', 'spoken', { role: 'Voice note' }),
      },
      relationships: byId({ id: 'rel2', from: 'n1', to: 'voice2', type: 'supports' }),
      trash: { voice2: TRASHED_AT },
    }),
    [
      ['an unknown material', { type: 'discardProvisionalVoice', id: 'missing' }],
      ['a voice note whose recording was saved', { type: 'discardProvisionalVoice', id: 'saved' }],
      ['audio that is no voice note', { type: 'discardProvisionalVoice', id: 'song' }],
      ['a voice note that is no audio', { type: 'discardProvisionalVoice', id: 'spoken' }],
      ['a referred voice note already in the Trash', { type: 'discardProvisionalVoice', id: 'voice2' }],
    ],
  );
});

describe('sourceAccessibility', () => {
  const transcript = { transcript: 'Spoken words' };

  it('sets and clears the accessibility record of an audio revision', () => {
    const set = CommandReducer(WORKSPACE, {
      type: 'sourceAccessibility',
      revisionId: 'r-audio',
      accessibility: transcript,
    });
    expect(set.sourceRevisions?.['r-audio']?.accessibility).toBe(transcript);
    expect(changedMembers(WORKSPACE, set)).toEqual(['sourceRevisions']);
    expect(changedMembers(WORKSPACE.sourceRevisions!, set.sourceRevisions!)).toEqual(['r-audio']);
    const cleared = CommandReducer(deepFreeze(set), { type: 'sourceAccessibility', revisionId: 'r-audio' });
    expect(Object.hasOwn(cleared.sourceRevisions?.['r-audio'] ?? {}, 'accessibility')).toBe(false);
  });

  const captions = { captions: { language: 'en', cues: [{ startMs: 0, endMs: 1_000, text: 'Hello' }] } };
  refusalTable(withRecords({ trash: { v1: TRASHED_AT } }), [
    ['an unknown revision', { type: 'sourceAccessibility', revisionId: 'missing', accessibility: transcript }],
    ['an article revision', { type: 'sourceAccessibility', revisionId: 'r-article', accessibility: transcript }],
    [
      'a revision whose source is in the Trash',
      { type: 'sourceAccessibility', revisionId: 'r-video', accessibility: transcript },
    ],
    ['captions on audio', { type: 'sourceAccessibility', revisionId: 'r-audio', accessibility: captions }],
  ]);
});
