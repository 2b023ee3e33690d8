// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { materialOf } from '../model/commandRecords';
import { boardOf, type WorkspaceDocument } from '../model/document';
import { CommandReducer } from '../model/reducer';
import { buildBoard, buildColumn, buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import {
  DIFFERENT_ORIGINAL,
  chooseDestination,
  formatClock,
  levelOf,
  planCommit,
  removesDestination,
  stateLabel,
  type FinalizedTake,
  type VoiceDestination,
} from './voiceCore';

const TAKE_ID = 'take-1';
const HASH = 'a'.repeat(64);
const SAVED_AT = new Date(2026, 4, 3, 9, 7);

function sequentialIds(): () => string {
  let next = 0;
  return () => {
    next += 1;
    return next === 1 ? TAKE_ID : `placement-${next}`;
  };
}

/** A board "Notes" holding one column "Ideas" with two cards stacked in it. */
function boardWithColumn(): WorkspaceDocument {
  return buildDocument({
    boardTitle: 'Notes',
    objects: byId(buildMaterial('note', 'n1'), buildMaterial('note', 'n2')),
    placements: [buildPlacement('p1', 'n1', { x: 20, y: 60, h: 100 }), buildPlacement('p2', 'n2', { x: 20, y: 180, h: 100 })],
    sections: [buildColumn('ideas', ['p1', 'p2'], { title: 'Ideas', x: 0, y: 0 })],
  });
}

function take(overrides: Partial<FinalizedTake> = {}): FinalizedTake {
  return { id: TAKE_ID, hash: HASH, mime: 'audio/wav', interrupted: false, destination: null, autoTranscribe: null, ...overrides };
}

function applied(document: WorkspaceDocument, finished: FinalizedTake, fallback?: VoiceDestination): WorkspaceDocument {
  const plan = planCommit(document, finished, fallback, SAVED_AT);
  if (plan.kind !== 'apply') throw new Error(`not applied: ${JSON.stringify(plan)}`);
  expect(plan.boardId ?? document.boardId ?? 'root').toBe(document.boardId ?? 'root');
  return CommandReducer(document, plan.command);
}

describe('recorder readings', () => {
  test.each([
    [0.5, 0.875],
    [1, 1],
    [32768 / 32767, 1],
    [0.003, 0],
    [0.002, 0],
    [0, 0],
  ])('a peak of %f fills the meter to %f', (peak, level) => {
    expect(levelOf(peak)).toBeCloseTo(level, 2);
  });

  test.each([
    [0, '00:00'],
    [59.99, '00:59'],
    [61, '01:01'],
    [3599, '59:59'],
    [3600, '01:00:00'],
    [3725.5, '01:02:05'],
  ])('%f seconds read %s', (seconds, clock) => {
    expect(formatClock(seconds)).toBe(clock);
  });

  test.each([
    [{ state: 'recording', status: { interruption: 'Microphone interrupted.', paused: true } }, 'Interrupted'],
    [{ state: 'recording', status: { interruption: null, paused: true } }, 'Paused'],
    [{ state: 'recording' }, 'REC'],
    [{ state: 'starting' }, 'Starting'],
    [{ state: 'saving' }, 'Saving'],
    [{ state: 'retry' }, 'Save needed'],
  ] as const)('session %j is labelled %s', (session, label) => {
    const status = 'status' in session ? { id: TAKE_ID, seconds: 1, peak: 0, ...session.status } : undefined;
    expect(stateLabel({ id: TAKE_ID, board: 'Board', state: session.state, status })).toBe(label);
  });
});

describe('choosing where a voice note lands', () => {
  test('a point inside a column joins it at the insertion index; elsewhere the board itself', () => {
    const document = boardWithColumn();
    const inColumn = chooseDestination(document, { x: 40, y: 150 }, undefined, sequentialIds());
    expect(inColumn).toMatchObject({ id: TAKE_ID, boardId: 'root', sectionId: 'ideas', index: 1, name: 'Notes / Ideas' });
    expect(inColumn?.placement).toEqual({ id: 'placement-2', objectId: TAKE_ID, x: 40, y: 150, w: 315, h: 145, rotation: 0 });

    const outside = chooseDestination(document, { x: 2000, y: 2000 }, undefined, sequentialIds());
    expect(outside).toMatchObject({ name: 'Notes' });
    expect(outside).not.toHaveProperty('sectionId');
    expect(chooseDestination(document, { x: 2000, y: 2000 }, 'ideas')).not.toHaveProperty('index');
  });

  test('an untitled board is named "Board"; an empty new workspace has no board to record onto', () => {
    expect(chooseDestination(buildDocument({ boardTitle: '', boardId: 'b', placements: [buildPlacement('p', 'n')], objects: byId(buildMaterial('note', 'n')) }), { x: 0, y: 0 }, undefined)?.name).toBe('Board');
    expect(chooseDestination(buildDocument({ boardTitle: '' }), { x: 0, y: 0 }, undefined)).toBeUndefined();
  });
});

describe('writing a finished take into the document', () => {
  test('a new take lands at its destination in its column, titled with the time it was saved', () => {
    const document = boardWithColumn();
    const destination = chooseDestination(document, { x: 40, y: 150 }, undefined, sequentialIds());
    const after = applied(document, take({ destination }));
    expect(materialOf(after, TAKE_ID)).toMatchObject({
      kind: 'audio',
      role: 'Voice note',
      title: 'Voice note · 09:07',
      filename: 'Voice note · 09.07.wav',
      mediaHash: HASH,
      mediaType: 'audio/wav',
    });
    expect(boardOf(after)?.sections?.[0]?.children).toEqual(['p1', 'placement-2', 'p2']);
    expect(after.sourceRevisions?.[`voice-${TAKE_ID}`]).toMatchObject({ sourceId: TAKE_ID, kind: 'audio', mediaHash: HASH });
    expect(after.inbox ?? []).not.toContain(TAKE_ID);
  });

  test('a recovered take whose section is gone is filed in the inbox as a recovered note', () => {
    const document = boardWithColumn();
    const destination = { ...chooseDestination(document, { x: 40, y: 150 }, undefined, sequentialIds()), sectionId: 'gone' };
    const after = applied(document, take({ destination, interrupted: true }));
    expect(after.inbox).toEqual([TAKE_ID]);
    expect(materialOf(after, TAKE_ID)?.title).toBe('Recovered voice note · 09:07');
  });

  test('an existing card keeps its own title and body and gets the original', () => {
    const card = buildMaterial('audio', TAKE_ID, { role: 'Voice note', title: 'Interview: part 2', body: 'notes' });
    const document = buildDocument({ objects: byId(card), placements: [buildPlacement('p', TAKE_ID)] });
    const after = applied(document, take());
    expect(materialOf(after, TAKE_ID)).toMatchObject({ title: 'Interview: part 2', body: 'notes', filename: 'Interview. part 2.wav', mediaHash: HASH });
  });

  test('a card that already holds this take is left alone; one holding another original is refused', () => {
    const saved = buildDocument({ objects: byId(buildMaterial('audio', TAKE_ID, { mediaHash: HASH })) });
    expect(planCommit(saved, take(), undefined, SAVED_AT)).toEqual({ kind: 'saved' });
    expect(planCommit(saved, take({ hash: 'b'.repeat(64) }), undefined, SAVED_AT)).toEqual({ kind: 'refused', text: DIFFERENT_ORIGINAL });
  });
});

describe('edits refused while a take records', () => {
  const document = buildDocument({
    boardTitle: 'Notes',
    boards: { other: buildBoard({ boardTitle: 'Other', sections: [buildColumn('col', [], { title: 'Col' })] }) },
    objects: byId(buildMaterial('audio', TAKE_ID, { role: 'Voice note' }), buildMaterial('note', 'n')),
    placements: [buildPlacement('p', TAKE_ID), buildPlacement('q', 'n')],
  });
  const destination: VoiceDestination = {
    id: TAKE_ID,
    boardId: 'other',
    sectionId: 'col',
    name: 'Other / Col',
    placement: buildPlacement('new', TAKE_ID),
  };

  test.each([
    ['the destination board goes', { ...document, boards: {} }, { type: 'remove', ids: [] }, true],
    ['the destination section goes', { ...document, boards: { other: buildBoard({ boardTitle: 'Other' }) } }, { type: 'remove', ids: [] }, true],
    ['the take\'s card is trashed', { ...document, trash: { [TAKE_ID]: '2026-01-01T00:00:00Z' } }, { type: 'trashObject', id: TAKE_ID, at: '' }, true],
    ['another card is trashed', { ...document, trash: { n: '2026-01-01T00:00:00Z' } }, { type: 'trashObject', id: 'n', at: '' }, false],
    ['the take\'s own card is dropped', { ...document, boards: {} }, { type: 'discardProvisionalVoice', id: TAKE_ID }, false],
  ] as const)('%s: refused %s', (_, after, command, refused) => {
    expect(removesDestination(document, after as WorkspaceDocument, command as never, destination)).toBe(refused);
  });
});
