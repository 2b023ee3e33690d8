// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import { CommandReducer } from '../model/reducer';
import { buildDocument, buildMaterial, byId } from '../model/testing';
import { validateWorkspace } from '../model/validate';
import { captureArticleIntoSource, saveArticleSnapshot, SOURCE_CHANGED_TEXT, type ArticleCaptureHost } from './articleCapture';

const PAGE = 'https://essays.example.com/long-read';
const ARTICLE = {
  title: 'The long read',
  author: 'A. Writer',
  publisher: 'Essays',
  published: null,
  url: 'https://essays.example.com/long-read/',
  text: 'First paragraph of the article, long enough to keep.\n\nSecond paragraph.',
};
const NOW = '2026-12-14T00:00:00.000Z';

function source(overrides: Partial<Material> = {}): Material {
  return buildMaterial('source', 'src', { title: 'essays.example.com', url: PAGE, role: 'Bookmark', body: '', ...overrides });
}

/** A window whose program answers when the test says; the reducer keeps the document. */
function fakeWindow(material: Material) {
  const state = { document: buildDocument({ objects: byId(material) }) as WorkspaceDocument, urls: [] as string[] };
  let answer: (value: unknown) => void = () => undefined;
  const host: ArticleCaptureHost = {
    liveMaterial: (id) => ownMember(state.document.objects, id),
    captureArticle: (url) => {
      state.urls.push(url);
      return new Promise((resolve) => {
        answer = resolve;
      });
    },
    applyRevision: (command) => {
      const before = state.document;
      state.document = CommandReducer(before, command);
      return state.document !== before;
    },
    newId: () => 'rev-1',
    now: () => NOW,
  };
  const stored = () => ownMember(state.document.objects, material.id) as Material;
  const arrives = async (value: unknown) => {
    while (state.urls.length === 0) await Promise.resolve();
    answer(value);
  };
  return { state, host, stored, arrives };
}

describe('capturing the article behind a source', () => {
  it('keeps the article as the active version, titled by the page while the bookmark still has its host name', async () => {
    const window = fakeWindow(source());
    const captured = captureArticleIntoSource(window.host, window.stored());
    await window.arrives(ARTICLE);
    await expect(captured).resolves.toBe('rev-1');
    expect(window.stored()).toMatchObject({
      title: 'The long read',
      role: 'Saved article',
      activeRevisionId: 'rev-1',
      sourceMetadata: { author: 'A. Writer', publisher: 'Essays' },
    });
    expect(window.state.document.sourceRevisions?.['rev-1']).toEqual({
      id: 'rev-1',
      sourceId: 'src',
      kind: 'article',
      title: 'The long read',
      text: ARTICLE.text,
      capturedAt: NOW,
      originalUrl: ARTICLE.url,
      metadata: { author: 'A. Writer', publisher: 'Essays' },
    });
    expect(() => validateWorkspace(window.state.document)).not.toThrow();
  });

  it('keeps the title and the details the user wrote, filling only what is missing', async () => {
    const window = fakeWindow(source({ title: 'My reading', sourceMetadata: { author: 'Someone Else', publisher: '' } }));
    const captured = captureArticleIntoSource(window.host, window.stored());
    await window.arrives(ARTICLE);
    await captured;
    expect(window.stored().title).toBe('My reading');
    expect(window.stored().sourceMetadata).toEqual({ author: 'Someone Else', publisher: 'Essays' });
  });

  it.each([
    ['its address changed', (document: WorkspaceDocument) => CommandReducer(document, { type: 'edit', id: 'src', fields: { url: 'https://other.example.com/' } })],
    ['it went away', (document: WorkspaceDocument) => ({ ...document, objects: {} })],
  ])('writes nothing when %s during the download', async (_case, change) => {
    const window = fakeWindow(source());
    const captured = captureArticleIntoSource(window.host, window.stored());
    window.state.document = change(window.state.document);
    const changed = window.state.document;
    await window.arrives(ARTICLE);
    await expect(captured).rejects.toThrow(SOURCE_CHANGED_TEXT);
    expect(window.state.document).toBe(changed);
  });

  it('passes the program’s failure on unchanged', async () => {
    const window = fakeWindow(source());
    const failing = { ...window.host, captureArticle: () => Promise.reject('The website did not return an article or plain text.') };
    await expect(captureArticleIntoSource(failing, window.stored())).rejects.toBe('The website did not return an article or plain text.');
    expect(window.stored().activeRevisionId).toBeUndefined();
  });
});

describe('saving a pasted copy', () => {
  it('keeps the text as a version that remembers the link and the details', () => {
    const window = fakeWindow(source({ sourceMetadata: { author: 'A. Writer' } }));
    expect(saveArticleSnapshot(window.host, window.stored(), 'Pasted text\nwith two lines')).toBe('rev-1');
    expect(window.state.document.sourceRevisions?.['rev-1']).toMatchObject({
      title: 'essays.example.com',
      text: 'Pasted text\nwith two lines',
      originalUrl: PAGE,
      metadata: { author: 'A. Writer' },
    });
  });

  it('ignores blank text', () => {
    const window = fakeWindow(source());
    expect(saveArticleSnapshot(window.host, window.stored(), ' \n\t ')).toBeUndefined();
    expect(window.state.document.sourceRevisions ?? {}).toEqual({});
  });
});
