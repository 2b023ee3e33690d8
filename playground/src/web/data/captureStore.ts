/**
 * The browser's queue of captures that wait for the server: IndexedDB
 * database "mivora-captures", store "pending" keyed by [library, id] with an
 * index on the library. Every call opens the database, runs one transaction
 * and closes it again, so no connection outlives a call and another tab can
 * always open the database. Every failure is "capture_storage_unavailable".
 */

import { WebApiError } from './request';
import type { OfflineCapture } from './types';

const DATABASE_NAME = 'mivora-captures';
const DATABASE_VERSION = 1;
const STORE_NAME = 'pending';
const LIBRARY_INDEX = 'library';

function storageFailure(): WebApiError {
  return new WebApiError(0, 'capture_storage_unavailable');
}

function createStore(database: IDBDatabase): void {
  const store = database.createObjectStore(STORE_NAME, { keyPath: ['library', 'id'] });
  store.createIndex(LIBRARY_INDEX, 'library');
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, DATABASE_VERSION);
    request.onupgradeneeded = () => createStore(request.result);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(storageFailure());
    request.onblocked = () => reject(storageFailure());
  });
}

/**
 * Runs `work` in one transaction and answers the value its request produced
 * once the transaction has committed.
 */
async function inTransaction<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const database = await openDatabase().catch(() => Promise.reject(storageFailure()));
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = database.transaction(STORE_NAME, mode);
      const request = work(transaction.objectStore(STORE_NAME));
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = () => reject(storageFailure());
      transaction.onabort = () => reject(storageFailure());
    });
  } catch {
    throw storageFailure();
  } finally {
    database.close();
  }
}

/** Adds a record; one with the same library and id already queued is a failure. */
export async function storeCapture(record: OfflineCapture): Promise<void> {
  await inTransaction('readwrite', (store) => store.add(record));
}

/** Up to `limit` queued records of one library, in no particular order. */
export function readCaptures(library: string, limit: number): Promise<OfflineCapture[]> {
  return inTransaction('readonly', (store) =>
    store.index(LIBRARY_INDEX).getAll(IDBKeyRange.only(library), limit),
  ) as Promise<OfflineCapture[]>;
}

export async function deleteCapture(library: string, id: string): Promise<void> {
  await inTransaction('readwrite', (store) => store.delete([library, id]));
}
