/**
 * A fresh, empty in-memory IndexedDB for each test. Browsers store File and
 * Blob values in IndexedDB as they are; the test environment's clone does not
 * know the DOM's Blob, so the clone here keeps Blobs whole (they cannot
 * change, so the same object is a faithful copy) and leaves everything else
 * to the platform's structured clone.
 */

import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { vi } from 'vitest';

const platformClone = globalThis.structuredClone;

function cloneKeepingBlobs(value: unknown): unknown {
  if (value instanceof Blob) return value;
  if (Array.isArray(value)) return value.map(cloneKeepingBlobs);
  if (typeof value === 'object' && value !== null && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([name, member]) => [name, cloneKeepingBlobs(member)]));
  }
  return platformClone(value);
}

export function useFreshBrowserDatabase(): void {
  vi.stubGlobal('indexedDB', new IDBFactory());
  vi.stubGlobal('structuredClone', cloneKeepingBlobs);
}
