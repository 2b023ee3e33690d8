// Web addresses and image origins read out of drag-and-drop and clipboard
// transfers. The transfer is outside input: only a single, credential-free
// http or https address passes, and the HTML is parsed inert, never rendered.

import type { ImageOrigin } from '../model/material';

const URL_MAX_CHARS = 4096;
const ORIGIN_HTML_MAX_CHARS = 128_000;
const ATTRIBUTION_MAX_CHARS = 200;
const WEB_URL_SHAPE = /^https?:\/\/\S+$/i;
const SOURCE_URL_LINE = /^sourceurl:(.*)$/im;
// C0 controls and DEL, the characters an attribution must not carry.
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f]/g;

/** What the readers take from a drop or a paste; a DOM `DataTransfer` is one. */
export interface TransferText {
  getData(format: string): string;
}

/** The one web address a text is, in its serialised form, or undefined. */
export function normalizeWebUrl(text: string | null | undefined): string | undefined {
  if (text === null || text === undefined) return undefined;
  const trimmed = text.trim();
  if (trimmed.length > URL_MAX_CHARS || !WEB_URL_SHAPE.test(trimmed)) return undefined;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return undefined;
  }
  if (url.username !== '' || url.password !== '') return undefined;
  return url.href;
}

/** The web address a transfer carries: its first URI-list entry, else its plain text. */
export function urlFromTransfer(transfer: TransferText): string | undefined {
  const listed = transfer
    .getData('text/uri-list')
    .split(/\r?\n/)
    .find((line) => line !== '' && !line.startsWith('#'));
  return normalizeWebUrl(listed) ?? normalizeWebUrl(transfer.getData('text/plain'));
}

function htmlImages(html: string): HTMLImageElement[] {
  const template = document.createElement('template');
  template.innerHTML = html;
  return [...template.content.querySelectorAll('img')];
}

function cleanAttribution(value: string | null): string | undefined {
  if (value === null) return undefined;
  const cleaned = value.replace(CONTROL_CHARACTERS, ' ').trim().slice(0, ATTRIBUTION_MAX_CHARS);
  return cleaned === '' ? undefined : cleaned;
}

/** Where the single image of a transfer's HTML came from, or undefined. */
export function imageOriginFromTransfer(transfer: TransferText): ImageOrigin | undefined {
  const html = transfer.getData('text/html');
  if (html === '' || html.length > ORIGIN_HTML_MAX_CHARS) return undefined;
  const images = htmlImages(html);
  if (images.length !== 1) return undefined;
  const image = images[0]!;
  const imageUrl = normalizeWebUrl(image.getAttribute('src'));
  const pageUrl = image.hasAttribute('data-source-page')
    ? normalizeWebUrl(image.getAttribute('data-source-page'))
    : normalizeWebUrl(SOURCE_URL_LINE.exec(html)?.[1]);
  const attribution = cleanAttribution(image.getAttribute('data-attribution'));
  if (imageUrl === undefined && pageUrl === undefined && attribution === undefined) return undefined;
  return {
    ...(imageUrl === undefined ? {} : { imageUrl }),
    ...(pageUrl === undefined ? {} : { pageUrl }),
    ...(attribution === undefined ? {} : { attribution }),
  };
}
