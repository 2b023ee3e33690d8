// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { REVISION_TEXT_MAX_CODE_UNITS } from '../model/material';
import { materialFromCapture, placementFor, titleOfFilename, type CaptureOriginal, type OriginalReaders } from './captureMaterials';

const NOW = '2026-12-14T03:00:00.000Z';
const HASH = 'a'.repeat(64);

function readers(overrides: Partial<OriginalReaders> = {}): OriginalReaders {
  return {
    readOriginal: async () => new TextEncoder().encode('bytes').buffer,
    videoStill: async () => ({ hash: 'still' }),
    storePoster: async () => 'poster',
    now: () => NOW,
    ...overrides,
  };
}

function withOriginal(original: Partial<CaptureOriginal>, body = '') {
  return { id: 'c1', body, details: { original: { hash: HASH, mime: 'application/pdf', filename: 'report.final.pdf', ...original } } };
}

describe('a captured text', () => {
  it.each([
    ['one https address', 'https://example.org/a', { kind: 'source', role: 'Bookmark', title: 'example.org', url: 'https://example.org/a', body: '' }],
    ['two lines', 'First line\nsecond', { kind: 'note', role: 'Inbox note', tone: 'cream', title: 'First line', body: 'First line\nsecond' }],
    ['a long first line', `${'x'.repeat(90)}\nmore`, { kind: 'note', title: 'x'.repeat(80) }],
    ['an address with credentials', 'https://user:pw@example.org', { kind: 'note', role: 'Inbox note' }],
  ])('%s', async (_case, body, expected) => {
    const { object, revision } = await materialFromCapture({ id: 'c1', body }, readers());
    expect(object).toMatchObject({ id: 'c1', ...expected });
    expect(revision).toBeUndefined();
  });
});

describe('a captured original', () => {
  it.each([
    ['report.final.pdf', 'report.final'],
    ['.pdf', '.pdf'],
    ['notes', 'notes'],
  ])('%s is titled %s', (filename, title) => {
    expect(titleOfFilename(filename)).toBe(title);
  });

  it.each([
    ['application/pdf', 'pdf', 'PDF', 'pdf'],
    ['audio/mpeg', 'audio', 'AUDIO', 'audio'],
    ['video/mp4', 'video', 'VIDEO', 'video'],
    ['image/png', 'image', 'IMAGE', undefined],
    ['application/zip', 'file', 'FILE', undefined],
    ['text/plain', 'source', 'Local document', 'article'],
  ] as const)('%s becomes a %s with role %s', async (mime, kind, role, revisionKind) => {
    const { object, revision } = await materialFromCapture(withOriginal({ mime }), readers());
    expect(object).toMatchObject({ id: 'c1', kind, role, title: 'report.final', mediaHash: HASH, mediaType: mime, body: '' });
    expect(revision?.kind).toBe(revisionKind);
    if (revision !== undefined) {
      expect(revision).toMatchObject({ id: 'capture-c1', sourceId: 'c1', capturedAt: NOW, mediaHash: HASH });
      expect(object.activeRevisionId).toBe('capture-c1');
    }
  });

  it('keeps the text of a captured text file in its revision', async () => {
    const { revision } = await materialFromCapture(withOriginal({ mime: 'text/plain' }), readers());
    expect(revision?.text).toBe('bytes');
  });

  it.each([
    ['cannot be read back', { readOriginal: async () => Promise.reject('Original is missing') }],
    ['is not UTF-8', { readOriginal: async () => new Uint8Array([0xff, 0xfe, 0x80]).buffer }],
    ['is longer than a revision holds', { readOriginal: async () => new TextEncoder().encode('x'.repeat(REVISION_TEXT_MAX_CODE_UNITS + 1)).buffer }],
  ])('keeps a text file that %s as a file', async (_case, overrides) => {
    const { object, revision } = await materialFromCapture(withOriginal({ mime: 'text/plain' }), readers(overrides));
    expect(object).toMatchObject({ kind: 'file', role: 'Local document' });
    expect(revision).toBeUndefined();
  });

  it('uses the capture text as the body', async () => {
    const { object } = await materialFromCapture(withOriginal({}, 'why it matters'), readers());
    expect(object.body).toBe('why it matters');
  });

  it('keeps an image origin and a poster', async () => {
    const origin = { pageUrl: 'https://example.org/' };
    const { object } = await materialFromCapture(withOriginal({ mime: 'image/png', origin }), readers());
    expect(object).toMatchObject({ origin, posterHash: 'poster' });
  });

  it.each([
    ['a video with a still', 'video/mp4', {}, 'still'],
    ['a video without a still', 'video/mp4', { videoStill: async () => Promise.reject('no frame') }, 'poster'],
    ['an image whose poster fails', 'image/png', { storePoster: async () => Promise.reject('no canvas') }, undefined],
    ['an image that cannot be read', 'image/png', { readOriginal: async () => Promise.reject('gone') }, undefined],
  ] as const)('%s', async (_case, mime, overrides, posterHash) => {
    const { object } = await materialFromCapture(withOriginal({ mime }), readers(overrides as Partial<OriginalReaders>));
    expect(object.posterHash).toBe(posterHash);
  });
});

describe('a new card', () => {
  it.each([
    ['image', 460, 350],
    ['video', 360, 272],
    ['note', 315, 180],
    ['pdf', 315, 180],
  ] as const)('for a %s is %i by %i', (kind, w, h) => {
    const material = { id: 'm', kind, title: '', body: '', role: '' };
    expect(placementFor(material, { x: 5, y: 7 }, 'p-m')).toEqual({ id: 'p-m', objectId: 'm', x: 5, y: 7, w, h, rotation: 0 });
  });
});
