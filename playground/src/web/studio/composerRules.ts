// What the capture composer and the annotation form accept before anything is
// stored in the browser.

import { utf8Length } from '../../model/text';

export const ATTACHMENT_MAX_BYTES = 64 * 1024 * 1024;
export const ATTACHMENT_NAME_MAX_BYTES = 255;
export const CAPTURE_TEXT_MAX_BYTES = 100_000;
export const ANNOTATION_TEXT_MAX_BYTES = 100_000;

export const FILE_REFUSED = 'Choose a file up to 64 MiB with a shorter filename.';
export const CAPTURE_TOO_LONG = 'Shorten the capture before saving.';
export const ANNOTATION_TOO_LONG = 'Shorten the annotation before saving.';

export const ATTACHMENT_TYPES =
  'image/png,image/jpeg,image/gif,image/webp,application/pdf,text/plain,audio/mpeg,audio/wav,audio/flac,audio/mp4,video/mp4,video/quicktime,video/webm,.txt,.md';

export type ComposerCheck = { readonly kind: 'empty' } | { readonly kind: 'refused'; readonly text: string } | { readonly kind: 'ok'; readonly body: string };

/** Nothing to save, a refusal to show, or the trimmed text to store with the file. */
export function checkComposer(text: string, file: File | undefined): ComposerCheck {
  const body = text.trim();
  if (body === '' && file === undefined) return { kind: 'empty' };
  if (file !== undefined) {
    const badSize = file.size === 0 || file.size > ATTACHMENT_MAX_BYTES;
    if (badSize || utf8Length(file.name, ATTACHMENT_NAME_MAX_BYTES + 1) > ATTACHMENT_NAME_MAX_BYTES) {
      return { kind: 'refused', text: FILE_REFUSED };
    }
  }
  if (utf8Length(body, CAPTURE_TEXT_MAX_BYTES + 1) > CAPTURE_TEXT_MAX_BYTES) return { kind: 'refused', text: CAPTURE_TOO_LONG };
  return { kind: 'ok', body };
}

/** The refusal of an annotation's text, or undefined when it may be saved. */
export function annotationRefusal(text: string): string | undefined {
  return utf8Length(text.trim(), ANNOTATION_TEXT_MAX_BYTES + 1) > ANNOTATION_TEXT_MAX_BYTES ? ANNOTATION_TOO_LONG : undefined;
}
