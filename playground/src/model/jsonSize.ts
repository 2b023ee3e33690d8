/**
 * The UTF-8 size of a value's JSON text, as `JSON.stringify` would write it,
 * worked out without writing it. The size of every object and array is kept
 * by identity, so a document that shares all its records but one with a
 * document measured before costs only the walk down to that record. This
 * holds because documents are never changed in place: the reducer makes a
 * new record for every change.
 */

const sizes = new WeakMap<object, number>();

/** Characters that JSON text escapes or that take more than one byte in UTF-8. */
const NOT_PLAIN_ASCII = /[\u0000-\u001f"\\\u007f-\uffff]/;

function isSurrogatePair(text: string, index: number): boolean {
  const high = text.charCodeAt(index);
  const low = text.charCodeAt(index + 1);
  return high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff;
}

/** Bytes of the text in UTF-8, counted without encoding it; a lone surrogate counts as its replacement. */
export function utf8ByteLength(text: string): number {
  let bytes = 0;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (isSurrogatePair(text, index)) {
      bytes += 4;
      index += 1;
    } else bytes += 3;
  }
  return bytes;
}

function stringBytes(text: string): number {
  if (!NOT_PLAIN_ASCII.test(text)) return text.length + 2;
  return utf8ByteLength(JSON.stringify(text));
}

/** Omitted as a member, written as null in an array. */
function isSkipped(value: unknown): boolean {
  return value === undefined || typeof value === 'function' || typeof value === 'symbol';
}

/** Anything a plain walk would not write the way `JSON.stringify` does. */
function needsStringify(value: object): boolean {
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') return true;
  return value instanceof String || value instanceof Number || value instanceof Boolean;
}

function arrayBytes(values: readonly unknown[]): number {
  let bytes = 2 + Math.max(0, values.length - 1);
  for (const value of values) bytes += isSkipped(value) ? 4 : valueBytes(value);
  return bytes;
}

function objectBytes(record: Record<string, unknown>): number {
  let bytes = 2;
  let members = 0;
  for (const key of Object.keys(record)) {
    const value = record[key];
    if (isSkipped(value)) continue;
    bytes += stringBytes(key) + 1 + valueBytes(value);
    members += 1;
  }
  return bytes + Math.max(0, members - 1);
}

function compositeBytes(value: object): number {
  const known = sizes.get(value);
  if (known !== undefined) return known;
  const bytes = needsStringify(value)
    ? utf8ByteLength(JSON.stringify(value) ?? 'null')
    : Array.isArray(value)
      ? arrayBytes(value)
      : objectBytes(value as Record<string, unknown>);
  sizes.set(value, bytes);
  return bytes;
}

function valueBytes(value: unknown): number {
  switch (typeof value) {
    case 'string':
      return stringBytes(value);
    case 'number':
      return Number.isFinite(value) ? String(value).length : 4;
    case 'boolean':
      return value ? 4 : 5;
    case 'object':
      return value === null ? 4 : compositeBytes(value);
    default:
      return utf8ByteLength(JSON.stringify(value) ?? '');
  }
}

/** The UTF-8 size of `JSON.stringify(value)`; 0 when it writes nothing. */
export function jsonByteLength(value: unknown): number {
  return isSkipped(value) ? 0 : valueBytes(value);
}
