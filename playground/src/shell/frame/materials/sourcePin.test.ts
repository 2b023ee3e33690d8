// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import { articleSelector, type Evidence, type Material, type SourceRevision } from '../../../model/material';
import { CommandReducer } from '../../../model/reducer';
import { canChangePin, reanchorCommand } from './sourcePin';

const FIRST = 'The heron waited by the weir. Then it flew upstream.';
const SECOND = 'At dawn the heron waited by the weir, still. Then it flew upstream.';

function revision(id: string, text: string, capturedAt: string): SourceRevision {
  return { id, sourceId: 'src', kind: 'article', title: id === 'r1' ? 'River notes' : 'River notes, revised', capturedAt, text };
}

const selector = (text: string, passage: string) => {
  const start = text.indexOf(passage);
  const made = articleSelector(text, start, start + passage.length);
  if (made === undefined) throw new Error('no selector');
  return made;
};

const evidence: Evidence = { revisionId: 'r1', selector: selector(FIRST, 'heron waited'), selectedText: 'heron waited', mode: 'quotation' };
const excerpt = { id: 'ex', kind: 'excerpt', title: 'River notes · Saved article', body: 'heron waited', role: 'Quotation', sourceId: 'src', locator: 'Saved article', evidence } as Material & { evidence: Evidence };

function workspace(extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return {
    version: 1,
    boardTitle: 'River',
    objects: { src: { id: 'src', kind: 'source', title: 'River notes', activeRevisionId: 'r2' } as Material, ex: excerpt },
    sourceRevisions: { r1: revision('r1', FIRST, '2026-01-01T10:00:00Z'), r2: revision('r2', SECOND, '2026-02-01T10:00:00Z') },
    placements: [],
    edges: [],
    ...extra,
  } as WorkspaceDocument;
}

describe('moving an excerpt pin', () => {
  const r2 = revision('r2', SECOND, '2026-02-01T10:00:00Z');
  it.each([
    {
      case: 'the same passage found again in the new version',
      choice: { revision: r2, selector: selector(SECOND, 'heron waited'), text: 'heron waited' },
      mode: 'quotation' as const,
      note: '',
      expected: { title: 'River notes, revised · Saved article', body: 'heron waited', role: 'Quotation', revisionId: 'r2' },
    },
    {
      case: 'a moved passage taken as a paraphrase with a comment',
      choice: { revision: r2, selector: selector(SECOND, 'flew upstream'), text: 'flew upstream' },
      mode: 'paraphrase' as const,
      note: '  It left.  ',
      expected: { title: 'River notes, revised · Saved article', body: 'It left.', role: 'Paraphrase', revisionId: 'r2' },
    },
  ])('$case', ({ choice, mode, note, expected }) => {
    const before = workspace();
    const after = CommandReducer(before, reanchorCommand(excerpt, choice, mode, note));
    const moved = after.objects.ex as Material;
    expect({ title: moved.title, body: moved.body, role: moved.role, revisionId: moved.evidence?.revisionId }).toEqual(expected);
    expect(moved.evidence?.selector).toEqual(choice.selector);
  });

  it('a passage lost because the excerpt changed meanwhile leaves the document as it was', () => {
    const changed = { ...excerpt, evidence: { ...evidence, interpretation: 'edited elsewhere' } };
    const before = workspace({ objects: { ...workspace().objects, ex: changed } });
    const choice = { revision: r2, selector: selector(SECOND, 'heron waited'), text: 'heron waited' };
    expect(CommandReducer(before, reanchorCommand(excerpt, choice, 'quotation', ''))).toBe(before);
  });

  it.each([
    { case: 'an excerpt of an article', excerpt, movable: true },
    { case: 'an excerpt pinned to a media locator', excerpt: { ...excerpt, evidence: { ...evidence, selector: { kind: 'media', assetHash: 'a'.repeat(64), startMs: 0 } } }, movable: false },
    { case: 'an excerpt whose source is gone', excerpt: { ...excerpt, sourceId: 'missing' }, movable: false },
    { case: 'an excerpt without evidence', excerpt: { ...excerpt, evidence: undefined }, movable: false },
  ])('$case can be re-pinned: $movable', ({ excerpt: candidate, movable }) => {
    expect(canChangePin(workspace(), candidate as Material)).toBe(movable);
  });
});
