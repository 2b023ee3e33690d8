// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { materialFromCapture } from '../../capture/captureMaterials';
import { boardOf } from '../../model/document';
import { CommandReducer } from '../../model/reducer';
import { buildDocument } from '../../model/testing';
import { validateWorkspace } from '../../model/validate';
import { materialFromOriginal, type OriginalReaders, readMaterialFromOriginal } from './originals';

describe('stored originals', () => {
  const hash = 'a'.repeat(64);
  it.each([
    ['image/png', 'image', false, { posterHash: 'b'.repeat(64) }],
    ['application/pdf', 'pdf', true, {}],
    ['audio/mpeg', 'audio', true, {}],
    ['video/mp4', 'video', true, { posterHash: 'b'.repeat(64) }],
    ['application/zip', 'file', false, {}],
    ['text/plain', 'source', true, { text: 'read me' }],
    ['text/plain', 'file', false, {}],
  ])('%s becomes a valid %s material on the board', (mime, kind, withRevision, readings) => {
    const imported = materialFromOriginal({ hash, mime, filename: 'thing' }, 'm1', { id: 'r1', capturedAt: '2026-12-13T10:00:00.000Z' }, readings);
    expect(imported.object.kind).toBe(kind);
    expect(imported.revision !== undefined).toBe(withRevision);
    const document = buildDocument({ boardTitle: 'Board' });
    const placed = CommandReducer(document, {
      type: 'commitCaptures',
      items: [
        {
          object: imported.object,
          ...(imported.revision === undefined ? {} : { revision: imported.revision }),
          destination: { boardId: 'root' },
          placement: { id: 'p-m1', objectId: 'm1', x: 0, y: 0, w: 315, h: 180, rotation: 0 },
        },
      ],
    });
    expect(boardOf(placed, 'root')?.placements.map((placement) => placement.id)).toEqual(['p-m1']);
    expect(() => validateWorkspace(JSON.parse(JSON.stringify(placed)))).not.toThrow();
  });
});

describe('one material whichever way the original came', () => {
  const hash = 'a'.repeat(64);
  const poster = 'c'.repeat(64);
  const readers: OriginalReaders = {
    readOriginal: async () => new TextEncoder().encode('plain words').buffer,
    videoStill: async () => ({}),
    storePoster: async () => poster,
    now: () => '2026-12-14T03:00:00.000Z',
  };

  it.each(['image/png', 'video/mp4', 'application/pdf', 'text/plain', 'application/zip'])('%s', async (mime) => {
    const original = { hash, mime, filename: 'field notes.v2.bin' };
    const imported = await readMaterialFromOriginal(original, 'm1', 'capture-m1', readers);
    const captured = await materialFromCapture({ id: 'm1', body: '', details: { original } }, readers);
    expect(captured).toEqual(imported);
    expect(imported.object.title).toBe('field notes.v2');
  });

  it('reads the text of a plain-text original into its revision, and a poster for a picture', async () => {
    const text = await readMaterialFromOriginal({ hash, mime: 'text/plain', filename: 'a.txt' }, 'm1', 'r1', readers);
    expect(text.revision).toMatchObject({ kind: 'article', text: 'plain words' });
    const picture = await readMaterialFromOriginal({ hash, mime: 'image/png', filename: 'a.png' }, 'm1', 'r1', readers);
    expect(picture.object.posterHash).toBe(poster);
  });

  it('keeps no poster that is the original itself', () => {
    const made = materialFromOriginal({ hash, mime: 'image/png', filename: 'a.png' }, 'm1', { id: 'r1', capturedAt: '' }, { posterHash: hash });
    expect(made.object.posterHash).toBeUndefined();
  });
});
