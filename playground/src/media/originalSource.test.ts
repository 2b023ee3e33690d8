// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../shell/testing/bridgeDouble';
import { openRecording, type ObjectUrls, type OriginalReads } from './originalSource';

const HASH = 'e'.repeat(64);
const STREAM = `http://127.0.0.1:9/token/${HASH}`;

function access({ streamed, read }: { streamed: boolean; read: () => Promise<ArrayBuffer> }) {
  const reads: OriginalReads & { read: ReturnType<typeof vi.fn> } = { streamUrl: () => (streamed ? STREAM : undefined), read: vi.fn(read) };
  const revoked: string[] = [];
  const urls: ObjectUrls & { createObjectUrl: ReturnType<typeof vi.fn> } = {
    createObjectUrl: vi.fn((blob: Blob) => `blob:${blob.type}`),
    revokeObjectUrl: (url) => void revoked.push(url),
  };
  return { reads, urls, revoked };
}

const readable = () => Promise.resolve(new ArrayBuffer(4));
const unreadable = () => Promise.reject(new Error('too large'));

describe('the source opened for a recording', () => {
  it.each([
    { case: 'a served type streams first without a read', streamFirst: true, streamed: true, read: readable, src: STREAM, reads: 0 },
    { case: 'a served type is read first when the caller asks so', streamFirst: false, streamed: true, read: readable, src: 'blob:video/mp4', reads: 1 },
    { case: 'an unserved type is read whole', streamFirst: true, streamed: false, read: readable, src: 'blob:video/mp4', reads: 1 },
    { case: 'an unreadable original falls back to its stream', streamFirst: false, streamed: true, read: unreadable, src: STREAM, reads: 1 },
  ])('$case', async ({ streamFirst, streamed, read, src, reads: readCalls }) => {
    const { reads, urls, revoked } = access({ streamed, read });
    const opened = await openRecording({ hash: HASH, mime: 'video/mp4', streamFirst, isCurrent: () => true }, reads, urls);
    expect(opened).toMatchObject({ ok: true, src });
    expect(reads.read).toHaveBeenCalledTimes(readCalls);
    if (opened?.ok === true) opened.release();
    expect(revoked).toEqual(src === STREAM ? [] : [src]);
  });

  it('hands back the read error when there is no stream to fall back on', async () => {
    const { reads, urls } = access({ streamed: false, read: unreadable });
    const opened = await openRecording({ hash: HASH, mime: 'video/mp4', streamFirst: true, isCurrent: () => true }, reads, urls);
    expect(opened).toEqual({ ok: false, error: new Error('too large') });
  });

  it.each([
    ['arrives', readable],
    ['fails', unreadable],
  ])('makes nothing when the read %s after the caller moved on', async (_case, read) => {
    const late = deferred<void>();
    const { reads, urls } = access({ streamed: true, read: () => late.promise.then(read) });
    let current = true;
    const opening = openRecording({ hash: HASH, mime: 'video/mp4', streamFirst: false, isCurrent: () => current }, reads, urls);
    current = false;
    late.resolve();
    expect(await opening).toBeUndefined();
    expect(urls.createObjectUrl).not.toHaveBeenCalled();
  });
});
