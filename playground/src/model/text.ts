/**
 * Text measures. Every text limit of the workspace document counts UTF-16
 * code units, which is what a JavaScript string already holds, so a length is the
 * string's own length. Cutting is the one place that must care about surrogate
 * pairs: a cut that keeps only the first half of a pair would store a lone
 * surrogate, which the native side cannot encode as UTF-8. Byte limits count
 * the UTF-8 encoding, as the native side holds text.
 */

const HIGH_SURROGATE_FIRST = 0xd800;
const HIGH_SURROGATE_LAST = 0xdbff;
const LOW_SURROGATE_FIRST = 0xdc00;
const LOW_SURROGATE_LAST = 0xdfff;
/** Code units below these take one and two bytes in UTF-8. */
const ONE_BYTE_LIMIT = 0x80;
const TWO_BYTE_LIMIT = 0x800;
const UTF8_PAIR_BYTES = 4;
const UTF8_WIDE_UNIT_BYTES = 3;

function isHighSurrogate(codeUnit: number): boolean {
  return codeUnit >= HIGH_SURROGATE_FIRST && codeUnit <= HIGH_SURROGATE_LAST;
}

function isLowSurrogate(codeUnit: number): boolean {
  return codeUnit >= LOW_SURROGATE_FIRST && codeUnit <= LOW_SURROGATE_LAST;
}

/** The length of a text in UTF-16 code units, the unit of every text limit. */
export function utf16Length(text: string): number {
  return text.length;
}

/**
 * The size of a text in UTF-8 bytes, the unit of every byte limit. A lone
 * surrogate counts the three bytes of the replacement character that encoding
 * writes in its place. Counting stops as soon as it passes `limit`, so checking
 * a huge text against a small limit costs no more than the limit.
 */
export function utf8Length(text: string, limit: number = Number.POSITIVE_INFINITY): number {
  let bytes = 0;
  for (let index = 0; index < text.length && bytes <= limit; index += 1) {
    const codeUnit = text.charCodeAt(index);
    if (codeUnit < ONE_BYTE_LIMIT) bytes += 1;
    else if (codeUnit < TWO_BYTE_LIMIT) bytes += 2;
    else if (isHighSurrogate(codeUnit) && isLowSurrogate(text.charCodeAt(index + 1))) {
      bytes += UTF8_PAIR_BYTES;
      index += 1;
    } else bytes += UTF8_WIDE_UNIT_BYTES;
  }
  return bytes;
}

/**
 * True when `position` falls between the two halves of a surrogate pair: the code
 * unit before it is a high surrogate and the one at it a low surrogate.
 */
export function splitsSurrogatePair(text: string, position: number): boolean {
  if (position <= 0 || position >= text.length) return false;
  return isHighSurrogate(text.charCodeAt(position - 1)) && isLowSurrogate(text.charCodeAt(position));
}

/**
 * The longest start of `text` of at most `limit` code units that does not end in
 * a high surrogate: a pair that the limit would split is left out whole.
 */
export function cutUtf16(text: string, limit: number): string {
  const end = Math.max(0, Math.floor(limit));
  if (text.length <= end) return text;
  const cut = text.slice(0, end);
  if (cut.length > 0 && isHighSurrogate(cut.charCodeAt(cut.length - 1))) return cut.slice(0, -1);
  return cut;
}
