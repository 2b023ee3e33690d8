// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from './document';
import { CommandReducer } from './reducer';
import { buildReducerWorkspace } from './reducerTesting';
import { buildDocument, buildMaterial, byId } from './testing';
import {
  cancelGesture,
  EMPTY_UNDO_HISTORY,
  finishGesture,
  initialUndoHistory,
  previewGesture,
  recordUndoStep,
  redo,
  savedLocalHistory,
  savedWorkspaceDocument,
  startGesture,
  undo,
  type UndoHistory,
} from './undo';

/** Documents that differ only in their board title, so each is its own step. */
function steps(count: number, title = (index: number) => `Board ${index}`): WorkspaceDocument[] {
  return Array.from({ length: count }, (_, index) => buildDocument({ boardTitle: title(index) }));
}

function recordAll(documents: readonly WorkspaceDocument[], history: UndoHistory = EMPTY_UNDO_HISTORY): UndoHistory {
  return documents.reduce(recordUndoStep, history);
}

describe('recording, undo and redo', () => {
  it('keeps the last 50 steps; 50 undos reach the document before the second step and a 51st does nothing', () => {
    const documents = steps(52);
    let history = recordAll(documents.slice(0, 51));
    let current = documents[51] as WorkspaceDocument;
    expect(history.past).toHaveLength(50);
    for (let count = 0; count < 50; count += 1) {
      const move = undo(history, current);
      if (move === undefined) throw new Error(`undo ${count + 1} did nothing`);
      ({ history, document: current } = move);
    }
    expect(current).toBe(documents[1]);
    expect(undo(history, current)).toBeUndefined();
    expect(history.future).toHaveLength(50);
  });

  it('brings back the very documents on undo and redo, and redo puts the current one back on past', () => {
    const [first, second, third] = steps(3) as [WorkspaceDocument, WorkspaceDocument, WorkspaceDocument];
    const history = recordAll([first, second]);
    const undone = undo(history, third);
    expect(undone?.document).toBe(second);
    expect(undone?.history).toEqual({ past: [first], future: [third] });
    const redone = redo(undone?.history ?? EMPTY_UNDO_HISTORY, second);
    expect(redone?.document).toBe(third);
    expect(redone?.history.past.at(-1)).toBe(second);
    expect(redone?.history.future).toEqual([]);
  });

  it('empties future on any new step, so redo then does nothing', () => {
    const [first, second, third] = steps(3) as [WorkspaceDocument, WorkspaceDocument, WorkspaceDocument];
    const undone = undo(recordAll([first]), second);
    expect(undone?.history.future).toHaveLength(1);
    const recorded = recordUndoStep(undone?.history ?? EMPTY_UNDO_HISTORY, first);
    expect(recorded.future).toEqual([]);
    expect(redo(recorded, third)).toBeUndefined();
  });

  it('applies no cap on redo: the entry came from past', () => {
    const documents = steps(51);
    const history = recordAll(documents.slice(0, 50));
    const undone = undo(history, documents[50] as WorkspaceDocument);
    const redone = redo(undone?.history ?? EMPTY_UNDO_HISTORY, undone?.document ?? buildDocument());
    expect(redone?.history.past).toHaveLength(50);
    expect(redone?.history.past[0]).toBe(documents[0]);
  });

  it.each([
    { name: 'a desktop workspace with saved history', saved: { past: steps(2), future: steps(1) }, desktop: true, length: 3 },
    { name: 'a desktop workspace without history', saved: undefined, desktop: true, length: 0 },
    { name: 'the browser, which never keeps history', saved: { past: steps(2), future: [] }, desktop: false, length: 0 },
  ])('starts $name with the loaded entries as saved', ({ saved, desktop, length }) => {
    const history = initialUndoHistory(saved, desktop);
    expect(history.past.length + history.future.length).toBe(length);
    if (desktop && saved !== undefined) expect(history.past[0]).toBe(saved.past[0]);
  });
});

describe('drag gestures', () => {
  const base = buildReducerWorkspace();

  it('records one step for a whole drag, even when the card ends where it began', () => {
    const gesture = startGesture(undefined, base);
    const moved = previewGesture(gesture, base, { a: { x: 100 } }, false);
    const back = previewGesture(gesture, moved, { a: { x: 0 } }, false);
    expect(back).not.toBe(base);
    const history = finishGesture(EMPTY_UNDO_HISTORY, gesture, back);
    expect(history.past).toEqual([base]);
    expect(history.past[0]).toBe(base);
  });

  it('records nothing for a click without movement', () => {
    const gesture = startGesture(undefined, base);
    const unmoved = previewGesture(gesture, base, { a: { x: 0, y: 0 } }, false);
    expect(unmoved).toBe(base);
    expect(finishGesture(EMPTY_UNDO_HISTORY, gesture, unmoved)).toBe(EMPTY_UNDO_HISTORY);
    expect(finishGesture(EMPTY_UNDO_HISTORY, undefined, base)).toBe(EMPTY_UNDO_HISTORY);
  });

  it('puts the base back on cancel, without a step', () => {
    const gesture = startGesture(undefined, base);
    const resized = previewGesture(gesture, base, { a: { w: 500 } }, false);
    expect(cancelGesture(gesture, resized)).toBe(base);
    expect(cancelGesture(undefined, resized)).toBe(resized);
  });

  it('keeps the first base when a drag is started again while running', () => {
    const gesture = startGesture(undefined, base);
    const moved = previewGesture(gesture, base, { a: { x: 5 } }, false);
    expect(startGesture(gesture, moved)).toBe(gesture);
  });

  it('moves a whole group unless the group is isolated', () => {
    const gesture = startGesture(undefined, base);
    const together = previewGesture(gesture, base, { g1: { x: 10 } }, false);
    const alone = previewGesture(gesture, base, { g1: { x: 10 } }, true);
    expect(together.placements.find((p) => p.id === 'g2')?.x).toBe(310);
    expect(alone.placements.find((p) => p.id === 'g2')?.x).toBe(300);
  });

  it('gives a card pulled out of a column the size it was drawn with, unless the change sizes it', () => {
    const gesture = startGesture(undefined, base);
    const pulled = previewGesture(gesture, base, { m1: { x: 0, y: 3000 } }, false);
    expect(pulled.placements.find((p) => p.id === 'm1')).toMatchObject({ x: 0, y: 3000, w: 252, rotation: 0 });
    const sized = previewGesture(gesture, base, { m1: { x: 0, y: 3000, w: 400 } }, false);
    expect(sized.placements.find((p) => p.id === 'm1')?.w).toBe(400);
    // Outside a drag nothing is kept, so the stored size stays.
    const free = previewGesture(undefined, base, { m1: { x: 0 } }, false);
    expect(free.placements.find((p) => p.id === 'm1')?.w).toBe(240);
  });
});

const HASH = 'c'.repeat(64);

describe('saved form', () => {
  const withImages = buildDocument({
    objects: byId(
      buildMaterial('image', 'stored', { mediaHash: HASH, image: 'data:image/png;base64,AAAA' }),
      buildMaterial('image', 'inline', { image: 'data:image/png;base64,BBBB' }),
    ),
  });

  it('keeps the 20 entries nearest the present on each side, oldest first', () => {
    const past = steps(30);
    const future = steps(25, (index) => `Future ${index}`);
    const saved = savedLocalHistory({ past, future });
    expect(saved.past).toEqual(past.slice(10));
    expect(saved.future).toEqual(future.slice(5));
  });

  it('drops inline images where a stored original exists, and any history an entry carries', () => {
    const entry: WorkspaceDocument = { ...withImages, localHistory: { past: steps(1), future: [] } };
    const [saved] = savedLocalHistory({ past: [entry], future: [] }).past;
    expect(saved?.objects.stored).toEqual(buildMaterial('image', 'stored', { mediaHash: HASH }));
    expect(saved?.objects.inline).toBe(withImages.objects.inline);
    expect(saved && Object.hasOwn(saved, 'localHistory')).toBe(false);
    const document = savedWorkspaceDocument(withImages, { past: [entry], future: [] }, Number.MAX_SAFE_INTEGER);
    expect(document.objects.stored?.image).toBeUndefined();
    expect(withImages.objects.stored?.image).toBeDefined();
  });
});

describe('maps keyed by prototype member names', () => {
  it('strips an image stored under "__proto__" as an own member', () => {
    const material = buildMaterial('image', '__proto__', { mediaHash: HASH, image: 'data:image/png;base64,AAAA' });
    const objects = JSON.parse(`{"__proto__": ${JSON.stringify(material)}}`) as WorkspaceDocument['objects'];
    const saved = savedWorkspaceDocument(buildDocument({ objects }), EMPTY_UNDO_HISTORY, Number.MAX_SAFE_INTEGER);
    expect(Object.getPrototypeOf(saved.objects)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(saved.objects, '__proto__')?.value).toEqual(
      buildMaterial('image', '__proto__', { mediaHash: HASH }),
    );
  });

  it('previews changes keyed "__proto__" or "constructor" as moves of nothing', () => {
    const base = buildReducerWorkspace();
    const gesture = startGesture(undefined, base);
    const changes = JSON.parse('{"__proto__": {"x": 5}, "constructor": {"x": 5}}') as Record<string, { x: number }>;
    expect(previewGesture(gesture, base, changes, false)).toBe(base);
  });
});

describe('fitting a save under the store limit', () => {
  // Titles of two- to four-byte characters, so UTF-16 length and UTF-8 size differ.
  const past = steps(6, (index) => `Étude ${index} 😀`);
  const future = steps(3, (index) => `Révision ${index} 中`);
  const current = buildDocument({ boardTitle: 'Aujourd’hui' });
  const history = { past, future };

  function bytesOf(document: WorkspaceDocument): number {
    return new TextEncoder().encode(JSON.stringify(document)).length;
  }

  it('keeps the whole history when it fits, to the byte', () => {
    const full = savedWorkspaceDocument(current, history, Number.MAX_SAFE_INTEGER);
    const exact = bytesOf(full);
    expect(savedWorkspaceDocument(current, history, exact)).toEqual(full);
    const tight = savedWorkspaceDocument(current, history, exact - 1);
    expect(tight.localHistory?.past).toEqual(past.slice(1));
    expect(tight.localHistory?.future).toEqual(future);
  });

  it('drops the entries farthest from the present first, from the longer side', () => {
    const full = bytesOf(savedWorkspaceDocument(current, history, Number.MAX_SAFE_INTEGER));
    for (let limit = full; limit > 0; limit -= 37) {
      const fitted = savedWorkspaceDocument(current, history, limit);
      const kept = fitted.localHistory ?? { past: [], future: [] };
      expect(past.slice(past.length - kept.past.length)).toEqual(kept.past);
      expect(future.slice(future.length - kept.future.length)).toEqual(kept.future);
      expect(Math.abs(kept.past.length - kept.future.length) <= 1 || kept.future.length === future.length).toBe(true);
      const lists = kept.past.length + kept.future.length;
      if (lists > 0) expect(bytesOf(fitted)).toBeLessThanOrEqual(limit);
    }
  });

  // The entries a save keeps, found by writing every text: what the sizes
  // worked out without writing must match at every limit.
  function keptByWrittenText(document: WorkspaceDocument, undoHistory: UndoHistory, limit: number) {
    const saved = savedLocalHistory(undoHistory);
    const past = [...saved.past];
    const future = [...saved.future];
    const base = savedWorkspaceDocument(document, EMPTY_UNDO_HISTORY, Number.MAX_SAFE_INTEGER);
    while (bytesOf({ ...base, localHistory: { past, future } }) > limit && past.length + future.length > 0) {
      if (past.length >= future.length) past.shift();
      else future.shift();
    }
    return { past: past.length, future: future.length };
  }

  it('keeps the same entries as counting the written text would, at every size', () => {
    const stored = buildMaterial('image', 'stored', { mediaHash: HASH, image: `data:image/png;base64,${'A'.repeat(400)}` });
    let document = buildDocument({
      boardTitle: 'Aujourd’hui',
      objects: byId(stored, ...Array.from({ length: 12 }, (_, index) => buildMaterial('note', `n${index}`, { body: `é ${index}` }))),
    });
    const entries: WorkspaceDocument[] = [];
    for (let index = 0; index < 9; index += 1) {
      entries.push(index === 4 ? { ...document, localHistory: { past: [document], future: [] } } : document);
      const fields = { title: `Titre ${index} 😀 "${'x'.repeat(index * 30)}"` };
      document = CommandReducer(document, { type: 'editCanvasObject', id: `n${index}`, fields });
    }
    const edited: UndoHistory = { past: entries.slice(0, 6), future: entries.slice(6) };
    const full = bytesOf(savedWorkspaceDocument(document, edited, Number.MAX_SAFE_INTEGER));
    const alone = bytesOf(savedWorkspaceDocument(document, EMPTY_UNDO_HISTORY, Number.MAX_SAFE_INTEGER));
    const sizes = [full + 1, full, full - 1, Math.round((full + alone) / 2), alone + 40, alone + 1, alone, alone - 1, 0];
    for (const limit of sizes) {
      // Twice: the second save finds every record already measured.
      for (const pass of [1, 2]) {
        const fitted = savedWorkspaceDocument(document, edited, limit);
        const kept = { past: fitted.localHistory?.past.length, future: fitted.localHistory?.future.length };
        expect(kept, `limit ${limit}, pass ${pass}`).toEqual(keptByWrittenText(document, edited, limit));
      }
    }
  });

  it('sends the document without history when the document alone is too large', () => {
    const fitted = savedWorkspaceDocument(current, history, 10);
    expect(fitted.localHistory).toEqual({ past: [], future: [] });
    expect(fitted.boardTitle).toBe(current.boardTitle);
  });

  // Serialising 64 MiB takes seconds on a busy machine; the limit only guards against a hang.
  it('fits a 1.6 MiB workspace with 20 + 20 whole entries under 64 MiB', { timeout: 120_000 }, () => {
    const STORE_LIMIT_BYTES = 64 * 1024 * 1024;
    const materials = Array.from({ length: 2_000 }, (_, index) =>
      buildMaterial('note', `note-${index}`, { body: `${'Lorem ipsum dolor sit amet. '.repeat(29)}${index}` }),
    );
    const large = buildDocument({ objects: byId(...materials) });
    expect(bytesOf(large)).toBeGreaterThan(1.6 * 1024 * 1024);
    // Forty edits, each sharing every record but one with the document before it.
    const entries: WorkspaceDocument[] = [];
    let document = large;
    for (let index = 0; index < 40; index += 1) {
      entries.push(document);
      document = CommandReducer(document, { type: 'editCanvasObject', id: `note-${index}`, fields: { title: 'Edited' } });
    }
    const big: UndoHistory = { past: entries.slice(0, 20), future: entries.slice(20).reverse() };
    // Each entry is about as large as the document, so all of them together cannot fit.
    expect(41 * bytesOf(large)).toBeGreaterThan(STORE_LIMIT_BYTES);

    const fitted = savedWorkspaceDocument(document, big, STORE_LIMIT_BYTES);
    expect(bytesOf(fitted)).toBeLessThanOrEqual(STORE_LIMIT_BYTES);
    const kept = (fitted.localHistory?.past.length ?? 0) + (fitted.localHistory?.future.length ?? 0);
    expect(kept).toBeGreaterThanOrEqual(35);
    expect(fitted.localHistory?.past.at(-1)).toBe(big.past.at(-1));
  });
});
