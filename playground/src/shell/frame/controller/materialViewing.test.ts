// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Id } from '../../../model/document';
import type { PdfSelector } from '../../../model/material';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { deferred } from '../../testing/bridgeDouble';
import { OVERVIEW } from '../screens';
import { createFrameControllers } from './frameControllers';
import { FrameNotices } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { MaterialViewing, viewedMaterial } from './materialViewing';

const HASH = 'c'.repeat(64);
const revision = buildRevision('rev', 'pdf', { kind: 'pdf', title: 'Valley survey', mediaHash: HASH, mediaType: 'application/pdf', text: undefined });
const selector: PdfSelector = { kind: 'pdf', page: 2, rects: [{ x: 0.1, y: 0.4, w: 0.5, h: 0.02 }], offsets: { start: 3, end: 15 } };

function harness() {
  const controllers = createFrameControllers(
    quietFrameHost(),
    buildDocument({
      version: 2,
      boardTitle: 'Estuary',
      objects: byId(
        buildMaterial('pdf', 'pdf', { title: 'Survey.pdf', mediaHash: HASH, mediaType: 'application/pdf', activeRevisionId: 'rev' }),
        buildMaterial('source', 'other'),
        buildMaterial('note', 'note', { body: 'old' }),
      ),
      sourceRevisions: byId(revision),
      placements: [buildPlacement('p-pdf', 'pdf'), buildPlacement('p-note', 'note')],
    }),
    { past: [], future: [] },
  );
  const notices = new FrameNotices();
  const viewing = new MaterialViewing(
    { ...controllers, notices, exports: { exportTranscript: async () => true } },
    { desktop: true, windowSize: () => ({ width: 1000, height: 800 }), selection: () => [] },
  );
  return { ...controllers, notices, viewing };
}

describe('the material views of the window', () => {
  it('places a PDF passage on the board shown as one undo step and says where; with no board shown it places nothing', () => {
    const { workspace, views, notices, viewing } = harness();
    const extraction = viewing.pdfExtraction('pdf');
    expect(extraction.destination).toBe('Estuary');
    expect(extraction.onExtract(revision, selector, 'the valley floor')).toBe(true);
    expect(workspace.document.placements).toHaveLength(3);
    expect(workspace.history.past).toHaveLength(1);
    expect(notices.snapshot().announcement).toBe('Added to Estuary');

    views.goToScreen(OVERVIEW);
    const away = viewing.pdfExtraction('pdf');
    const before = workspace.document;
    expect(away.destination).toBeUndefined();
    expect(away.onExtract(revision, selector, 'the valley floor')).toBe(false);
    expect(extraction.onExtract(revision, selector, 'the valley floor')).toBe(false);
    expect(workspace.document).toBe(before);
  });

  it.each<[string, Id | undefined, Id, object]>([
    ['shows the captured version while the reader still shows the source', 'rev-new', 'pdf', { id: 'pdf', revision: 'rev-new' }],
    ['leaves a reader that moved on to another source meanwhile', 'rev-new', 'other', { id: 'other' }],
    ['leaves the reader as it was when nothing was captured', undefined, 'pdf', { id: 'pdf' }],
  ])('an article capture %s', async (_case, captured, shownWhenDone, expected) => {
    const { views, viewing } = harness();
    views.setMaterialView({ kind: 'source', state: { id: 'pdf' } });
    const answer = deferred<Id | undefined>();
    const capture = viewing.captureIntoReader('pdf', () => answer.promise);
    if (shownWhenDone !== 'pdf') views.setMaterialView({ kind: 'source', state: { id: shownWhenDone } });
    answer.resolve(captured);
    await capture;
    expect(views.materialView).toEqual({ kind: 'source', state: expected });
  });

  it('keeps the text being written before it shows the options of the material viewed, which the Trash hides', () => {
    const { workspace, views, viewing } = harness();
    views.setMaterialView({ kind: 'reader', id: 'note', writing: false });
    workspace.draftText('note', { body: 'typed' });
    viewing.showOptions();
    expect(workspace.history.past).toHaveLength(1);
    expect(views.dialogs.materialOptions).toBe('note');
    expect(viewedMaterial(workspace.document, views.materialView)?.id).toBe('note');
    expect(viewedMaterial({ ...workspace.document, trash: { note: '2024-05-01T10:00:00.000Z' } }, views.materialView)).toBeUndefined();
  });
});
