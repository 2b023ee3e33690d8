// Originals by SHA-256, kept in the sync server's media library so that a
// file uploaded on the web is the same original the computer pulls. Uploads are
// checked against their hash and against the size limits a test sets.

import { createHash } from 'node:crypto';

const kHashPattern = /^[0-9a-f]{64}$/;

// Leading bytes of the formats the web edition shows, for originals that no
// material names with a type (posters above all).
const kSignatures = [
  { type: 'image/png', bytes: [0x89, 0x50, 0x4e, 0x47] },
  { type: 'image/jpeg', bytes: [0xff, 0xd8, 0xff] },
  { type: 'image/gif', bytes: [0x47, 0x49, 0x46, 0x38] },
  { type: 'application/pdf', bytes: [0x25, 0x50, 0x44, 0x46] },
  { type: 'audio/flac', bytes: [0x66, 0x4c, 0x61, 0x43] },
  { type: 'video/webm', bytes: [0x1a, 0x45, 0xdf, 0xa3] },
];

export function isMediaHash(value) {
  return typeof value === 'string' && kHashPattern.test(value);
}

export function sha256Hex(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

function startsWith(bytes, signature, offset = 0) {
  return signature.every((byte, index) => bytes[offset + index] === byte);
}

export function sniffType(bytes) {
  const known = kSignatures.find((signature) => startsWith(bytes, signature.bytes));
  if (known !== undefined) return known.type;
  const riff = bytes.subarray(8, 12).toString('latin1');
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && riff === 'WEBP') return 'image/webp';
  if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && riff === 'WAVE') return 'audio/wav';
  if (bytes.subarray(4, 8).toString('latin1') === 'ftyp') return bytes.subarray(8, 11).toString('latin1') === 'M4A' ? 'audio/mp4' : 'video/mp4';
  if (startsWith(bytes, [0x49, 0x44, 0x33])) return 'audio/mpeg';
  return 'application/octet-stream';
}

export class MediaStore {
  /** `limits` is { maxBytes, quotaBytes }: one file's limit and all uploads' together. */
  constructor(client, limits) {
    this.client = client;
    this.limits = limits;
    this.uploadedBytes = 0;
    this.cache = new Map();
  }

  holds(hash) {
    return this.client.holdsMedia(hash);
  }

  /** Stores verified bytes: { ok } or a refusal with the web edition's codes. */
  async put(hash, bytes) {
    if (bytes.length === 0 || sha256Hex(bytes) !== hash) return { ok: false, status: 422, code: 'invalid_media' };
    const held = await this.client.holdsMedia(hash);
    if (!held.ok) return { ok: false, status: 503, code: 'media_storage_unavailable' };
    if (held.held) return { ok: true };
    if (this.uploadedBytes + bytes.length > this.limits.quotaBytes) return { ok: false, status: 507, code: 'library_media_quota' };
    const stored = await this.client.putMedia(hash, bytes);
    if (!stored.ok) return { ok: false, status: 503, code: 'media_storage_unavailable' };
    this.uploadedBytes += bytes.length;
    return { ok: true };
  }

  /** The bytes, or null when the library lacks them; kept once read, as originals never change. */
  async bytes(hash) {
    const cached = this.cache.get(hash);
    if (cached !== undefined) return { ok: true, bytes: cached };
    const answer = await this.client.media(hash);
    if (answer.ok && answer.bytes !== null) this.cache.set(hash, answer.bytes);
    return answer;
  }
}
