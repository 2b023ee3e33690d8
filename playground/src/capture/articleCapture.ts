// Saving the article behind a web source, or a copy the user pasted, as a new
// article version of that source. The download runs while the user keeps
// working, so its result is written only onto the source as it still is.

import type { Id } from '../model/document';
import type { Material, SourceMetadata, SourceRevision } from '../model/material';
import type { SourceRevisionCommand } from '../model/sourceCommands';
import { hostTitle } from './linkPreviews';

export const SOURCE_CHANGED_TEXT = 'The source changed before the download finished.';
const UNREADABLE_ARTICLE = 'The saved article could not be read.';
const BOOKMARK_ROLE = 'Bookmark';
export const SAVED_ARTICLE_ROLE = 'Saved article';

/** An article as the program answers it; absent metadata is null there. */
export interface FetchedArticle {
  readonly title: string;
  readonly author?: string;
  readonly publisher?: string;
  readonly published?: string;
  readonly url: string;
  readonly text: string;
}

function text(record: Record<string, unknown>, key: string): string | undefined {
  const value = record[key];
  return typeof value === 'string' ? value : undefined;
}

export function readFetchedArticle(answer: unknown): FetchedArticle | undefined {
  if (typeof answer !== 'object' || answer === null) return undefined;
  const record = answer as Record<string, unknown>;
  const title = text(record, 'title');
  const url = text(record, 'url');
  const body = text(record, 'text');
  if (title === undefined || url === undefined || body === undefined) return undefined;
  const author = text(record, 'author');
  const publisher = text(record, 'publisher');
  const published = text(record, 'published');
  return {
    title,
    url,
    text: body,
    ...(author === undefined ? {} : { author }),
    ...(publisher === undefined ? {} : { publisher }),
    ...(published === undefined ? {} : { published }),
  };
}

/** What the user wrote about the source wins over what the page says. */
function keptMetadata(own: SourceMetadata | undefined, fetched: FetchedArticle): SourceMetadata {
  const pick = (key: keyof SourceMetadata): string | undefined => {
    const value = own?.[key];
    return value !== undefined && value !== '' ? value : fetched[key];
  };
  const author = pick('author');
  const publisher = pick('publisher');
  const published = pick('published');
  return {
    ...(author === undefined ? {} : { author }),
    ...(publisher === undefined ? {} : { publisher }),
    ...(published === undefined ? {} : { published }),
  };
}

export interface ArticleCaptureHost {
  readonly liveMaterial: (id: Id) => Material | undefined;
  readonly captureArticle: (url: string) => Promise<unknown>;
  /** Applies the command as an undoable edit; true when the document changed. */
  readonly applyRevision: (command: SourceRevisionCommand) => boolean;
  readonly newId: () => Id;
  readonly now: () => string;
}

/**
 * Downloads the article behind the source's address and keeps it as the
 * source's new version; answers that version's id, or nothing when the
 * source has no address. A failure rejects with the text the reader shows.
 */
export async function captureArticleIntoSource(host: ArticleCaptureHost, material: Material): Promise<Id | undefined> {
  const { url } = material;
  if (url === undefined) return undefined;
  const answer = await host.captureArticle(url);
  const live = host.liveMaterial(material.id);
  if (live === undefined || live.url !== url) throw new Error(SOURCE_CHANGED_TEXT);
  const fetched = readFetchedArticle(answer);
  if (fetched === undefined) throw new Error(UNREADABLE_ARTICLE);
  const untouchedBookmark = live.role === BOOKMARK_ROLE && live.title === hostTitle(url);
  const title = untouchedBookmark ? fetched.title : live.title;
  const metadata = keptMetadata(live.sourceMetadata, fetched);
  const revision: SourceRevision = {
    id: host.newId(),
    sourceId: live.id,
    kind: 'article',
    title,
    text: fetched.text,
    capturedAt: host.now(),
    originalUrl: fetched.url,
    metadata,
  };
  const applied = host.applyRevision({
    type: 'sourceRevision',
    revision,
    sourceFields: { title, sourceMetadata: metadata, role: SAVED_ARTICLE_ROLE },
  });
  if (!applied) throw new Error(SOURCE_CHANGED_TEXT);
  return revision.id;
}

/** A pasted copy of the article as the source's new version; answers its id when it was kept. */
export function saveArticleSnapshot(
  host: Pick<ArticleCaptureHost, 'applyRevision' | 'newId' | 'now'>,
  material: Material,
  pasted: string,
): Id | undefined {
  if (pasted.trim() === '') return undefined;
  const revision: SourceRevision = {
    id: host.newId(),
    sourceId: material.id,
    kind: 'article',
    title: material.title,
    text: pasted,
    capturedAt: host.now(),
    ...(material.url === undefined ? {} : { originalUrl: material.url }),
    ...(material.sourceMetadata === undefined ? {} : { metadata: material.sourceMetadata }),
  };
  return host.applyRevision({ type: 'sourceRevision', revision }) ? revision.id : undefined;
}
