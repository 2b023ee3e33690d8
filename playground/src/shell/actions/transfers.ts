// Materials made from what the user pastes, drops or captures as text: a note
// or a bookmark, the link a data transfer carries and where a pasted picture
// came from. Stored originals become materials in `originals.ts`.

import type { Id } from '../../model/document';
import type { ImageOrigin, Material } from '../../model/material';

const NOTE_TITLE_MAX_CHARS = 80;
const LINK_MAX_CHARS = 4096;
const BOOKMARK_ROLE = 'Bookmark';
const INBOX_NOTE_ROLE = 'Inbox note';

/** The link a captured text is, when it is exactly one HTTP or HTTPS link without blanks or credentials. */
export function singleLink(text: string): URL | undefined {
  const trimmed = text.trim();
  if (trimmed === '' || trimmed.length > LINK_MAX_CHARS || /\s/.test(trimmed)) return undefined;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
  if (url.username !== '' || url.password !== '') return undefined;
  return url;
}

/** A captured text as a material: a bookmark source for a lone link, otherwise a note. */
export function inboxMaterial(captured: { readonly id: Id; readonly body: string }): Material {
  const link = singleLink(captured.body);
  if (link !== undefined) {
    return { id: captured.id, kind: 'source', title: link.hostname, url: captured.body.trim(), body: '', role: BOOKMARK_ROLE };
  }
  const firstLine = captured.body.split(/\r\n|\r|\n/, 1)[0] ?? '';
  return {
    id: captured.id,
    kind: 'note',
    title: firstLine.slice(0, NOTE_TITLE_MAX_CHARS),
    body: captured.body,
    role: INBOX_NOTE_ROLE,
    tone: 'cream',
  };
}

/** What the readers take from a clipboard or drop. */
export interface TransferData {
  getData(format: string): string;
}

/** The link of a data transfer: the first URI-list line that is no comment, else its plain text, when either is a lone link. */
export function readTransferLink(data: TransferData): string | undefined {
  const listed = data
    .getData('text/uri-list')
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .find((line) => line !== '' && !line.startsWith('#'));
  const candidate = listed ?? data.getData('text/plain');
  return singleLink(candidate) === undefined ? undefined : candidate.trim();
}

const ORIGIN_HTML_MAX_CHARS = 128_000;
const ATTRIBUTION_MAX_CHARS = 200;

function webAddress(value: string | null | undefined): string | undefined {
  if (value === null || value === undefined) return undefined;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Where a pasted or dropped picture came from: read from the HTML beside it
 * when that HTML is small and holds exactly one image.
 */
export function readImageOrigin(data: TransferData): ImageOrigin | undefined {
  const html = data.getData('text/html');
  if (html === '' || html.length > ORIGIN_HTML_MAX_CHARS || typeof DOMParser === 'undefined') return undefined;
  const images = new DOMParser().parseFromString(html, 'text/html').querySelectorAll('img');
  if (images.length !== 1) return undefined;
  const image = images[0]!;
  const imageUrl = webAddress(image.getAttribute('src'));
  const pageUrl = webAddress(image.closest('a')?.getAttribute('href'));
  const attribution = (image.getAttribute('alt') ?? image.getAttribute('title') ?? '').replace(/\p{Cc}/gu, '').trim().slice(0, ATTRIBUTION_MAX_CHARS);
  if (imageUrl === undefined && pageUrl === undefined && attribution === '') return undefined;
  return {
    ...(imageUrl === undefined ? {} : { imageUrl }),
    ...(pageUrl === undefined ? {} : { pageUrl }),
    ...(attribution === '' ? {} : { attribution }),
  };
}
