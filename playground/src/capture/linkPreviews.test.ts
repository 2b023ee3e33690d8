// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import type { LinkPreviewCommand } from '../model/materialCommands';
import { isInTrash } from '../model/commandRecords';
import { CommandReducer } from '../model/reducer';
import { buildDocument, buildMaterial, byId } from '../model/testing';
import { validateWorkspace } from '../model/validate';
import { deferred, type Deferred } from '../shell/testing/bridgeDouble';
import { LinkPreviewFlow, OFFLINE_TEXT, readFetchedPreview } from './linkPreviews';

const URL_TEXT = 'https://news.example.org/story';
const IMAGE_HASH = 'd'.repeat(64);
const PAGE_PREVIEW = {
  title: 'A story worth keeping',
  site: 'Example News',
  description: 'What happened, briefly.',
  imageUrl: 'https://news.example.org/lead.png',
  imageHash: IMAGE_HASH,
};

function bookmark(overrides: Partial<Material> = {}): Material {
  return buildMaterial('source', 'link', { title: 'news.example.org', url: URL_TEXT, role: 'Bookmark', body: '', ...overrides });
}

/** A window with one document, the reducer, and a program whose answers the test gives. */
function fakeWindow(material: Material, options: { automatic?: boolean; offline?: boolean } = {}) {
  const state = {
    document: buildDocument({ objects: byId(material) }) as WorkspaceDocument,
    automatic: options.automatic ?? true,
    offline: options.offline ?? false,
    applied: [] as LinkPreviewCommand[],
    requests: [] as Deferred<unknown>[],
    urls: [] as string[],
  };
  const flow = new LinkPreviewFlow({
    desktop: () => true,
    liveMaterial: (id) => (isInTrash(state.document, id) ? undefined : ownMember(state.document.objects, id)),
    automaticPreviews: () => state.automatic,
    offline: () => state.offline,
    fetchPreview: (url) => {
      const request = deferred<unknown>();
      state.requests.push(request);
      state.urls.push(url);
      return request.promise;
    },
    applyPreview: (command) => {
      state.applied.push(command);
      state.document = CommandReducer(state.document, command);
    },
  });
  const stored = () => ownMember(state.document.objects, material.id) as Material;
  const edit = (fields: Partial<Material>) => {
    state.document = CommandReducer(state.document, { type: 'edit', id: material.id, fields });
  };
  /** Lets the queue reach its next fetch. */
  const nextRequest = async (index: number): Promise<Deferred<unknown>> => {
    while (state.requests[index] === undefined) await Promise.resolve();
    return state.requests[index];
  };
  return { state, flow, stored, edit, nextRequest };
}

describe('automatic link previews', () => {
  it('store the page title, site, description and image of an untouched bookmark, and the document stays valid', async () => {
    const window = fakeWindow(bookmark());
    const done = window.flow.queueAutomatic(window.stored());
    (await window.nextRequest(0)).resolve({ ...PAGE_PREVIEW });
    await done;
    expect(window.state.urls).toEqual([URL_TEXT]);
    expect(window.stored()).toMatchObject({
      title: 'A story worth keeping',
      previewHash: IMAGE_HASH,
      linkPreview: { url: URL_TEXT, status: 'ready', site: 'Example News', description: 'What happened, briefly.', imageUrl: PAGE_PREVIEW.imageUrl },
    });
    expect(() => validateWorkspace(window.state.document)).not.toThrow();
  });

  it('keep a title the user typed while the page was being fetched', async () => {
    const window = fakeWindow(bookmark());
    const done = window.flow.queueAutomatic(window.stored());
    const request = await window.nextRequest(0);
    window.edit({ title: 'My own name for it' });
    request.resolve({ ...PAGE_PREVIEW });
    await done;
    expect(window.stored().title).toBe('My own name for it');
    expect(window.stored().linkPreview?.status).toBe('ready');
  });

  it('keep the bookmark title of a page that has none, and still store its preview', async () => {
    const window = fakeWindow(bookmark());
    const done = window.flow.queueAutomatic(window.stored());
    (await window.nextRequest(0)).resolve({ ...PAGE_PREVIEW, title: '' });
    await done;
    expect(window.stored().title).toBe('news.example.org');
    expect(window.stored().linkPreview).toMatchObject({ status: 'ready', site: 'Example News' });
    expect(() => validateWorkspace(window.state.document)).not.toThrow();
  });

  it('mark a failed fetch unavailable without a word, but never over a ready preview', async () => {
    const window = fakeWindow(bookmark());
    const first = window.flow.queueAutomatic(window.stored());
    (await window.nextRequest(0)).reject('The website returned HTTP 404.');
    await expect(first).resolves.toBeUndefined();
    expect(window.stored().linkPreview).toEqual({ url: URL_TEXT, status: 'unavailable' });

    const ready = fakeWindow(bookmark({ linkPreview: { url: URL_TEXT, status: 'ready', site: 'Kept' } }));
    const second = ready.flow.queueAutomatic(ready.stored());
    (await ready.nextRequest(0)).reject('The page could not be fetched.');
    await second;
    expect(ready.stored().linkPreview).toEqual({ url: URL_TEXT, status: 'ready', site: 'Kept' });
  });

  it.each([
    ['the preference is off when it is asked for', { automatic: false }],
    ['the browser is offline', { offline: true }],
  ])('fetch nothing when %s', async (_case, options) => {
    const window = fakeWindow(bookmark(), options);
    await window.flow.queueAutomatic(window.stored());
    expect(window.state.urls).toEqual([]);
    expect(window.state.applied).toEqual([]);
  });

  it('run one at a time and skip a queued link that was retargeted or trashed before its turn', async () => {
    const window = fakeWindow(bookmark());
    const moved = bookmark({ id: 'moved', url: 'https://moved.example.net/' });
    const trashed = bookmark({ id: 'trashed', url: 'https://trashed.example.net/' });
    const last = bookmark({ id: 'last', title: 'last.example.net', url: 'https://last.example.net/' });
    window.state.document = buildDocument({ objects: byId(window.stored(), moved, trashed, last) });
    for (const material of [window.stored(), moved, trashed]) window.flow.queueAutomatic(material);
    const done = window.flow.queueAutomatic(last);
    const first = await window.nextRequest(0);
    expect(window.state.urls).toEqual([URL_TEXT]);
    window.state.document = CommandReducer(window.state.document, { type: 'edit', id: 'moved', fields: { url: 'https://elsewhere.example.net/' } });
    window.state.document = CommandReducer(window.state.document, { type: 'trashObject', id: 'trashed', at: '2026-01-01T00:00:00.000Z' });
    first.resolve({ ...PAGE_PREVIEW });
    (await window.nextRequest(1)).resolve({ title: 'The last one' });
    await done;
    expect(window.state.urls).toEqual([URL_TEXT, 'https://last.example.net/']);
    expect(ownMember(window.state.document.objects, 'last')?.title).toBe('The last one');
  });

  it('skip queued links once the preference is turned off', async () => {
    const window = fakeWindow(bookmark());
    const later = bookmark({ id: 'second', url: 'https://second.example.net/' });
    window.state.document = buildDocument({ objects: byId(window.stored(), later) });
    const first = window.flow.queueAutomatic(window.stored());
    const request = await window.nextRequest(0);
    const second = window.flow.queueAutomatic(later);
    window.state.automatic = false;
    request.resolve({ ...PAGE_PREVIEW });
    await Promise.all([first, second]);
    expect(window.state.urls).toEqual([URL_TEXT]);
  });

  it('do not queue a link while the preference is off', async () => {
    const window = fakeWindow(bookmark(), { automatic: false });
    window.flow.queueAutomatic(window.stored());
    window.state.automatic = true;
    await window.flow.queueAutomatic(bookmark({ id: 'gone' }));
    expect(window.state.urls).toEqual([]);
  });
});

describe('a preview asked for in the reader', () => {
  it('fails offline with the saved-link text and leaves the material as it was', async () => {
    const window = fakeWindow(bookmark(), { automatic: false, offline: true });
    await expect(window.flow.request(window.stored(), false)).rejects.toThrow(OFFLINE_TEXT);
    expect(window.state.applied).toEqual([]);
  });

  it('ignores the preference, passes the failure on and records the preview as unavailable', async () => {
    const window = fakeWindow(bookmark(), { automatic: false });
    const asked = window.flow.request(window.stored(), false);
    (await window.nextRequest(0)).reject('This link has no web page preview.');
    await expect(asked).rejects.toBe('This link has no web page preview.');
    expect(window.stored().linkPreview?.status).toBe('unavailable');
  });

  it('does not fetch twice for a material whose preview is on its way', async () => {
    const window = fakeWindow(bookmark());
    const first = window.flow.request(window.stored(), false);
    await window.flow.request(window.stored(), false);
    (await window.nextRequest(0)).resolve({ title: 'Only once' });
    await first;
    expect(window.state.urls).toHaveLength(1);
  });
});

describe('reading the program’s preview', () => {
  it.each([
    [{ ...PAGE_PREVIEW, site: null, description: null }, { title: PAGE_PREVIEW.title, imageUrl: PAGE_PREVIEW.imageUrl, imageHash: IMAGE_HASH }],
    [{ title: 'No image', imageUrl: null, imageHash: IMAGE_HASH }, { title: 'No image' }],
    [{ title: '', site: 'Harbour news', description: null }, { site: 'Harbour news' }],
    [{ title: '' }, {}],
    [null, undefined],
    ['text', undefined],
  ])('%j reads as %j', (answer, expected) => {
    expect(readFetchedPreview(answer)).toEqual(expected);
  });
});
