// Pages of the library's entity map for the web edition, in the key order
// of the sync protocol: each page lists up to `pageSize` entities after the
// previous page's last key, which becomes its "next_after".

import { compareKeys } from './libraryMirror.mjs';

/** The index of the first key after `after` in the sorted keys. */
function firstIndexAfter(keys, after) {
  let low = 0;
  let high = keys.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (compareKeys(keys[middle], after) <= 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** One page: { entities, server_seq, next_after? } from the sorted keys and their values. */
export function snapshotPage(keys, entities, seq, after, pageSize) {
  const start = after === undefined ? 0 : firstIndexAfter(keys, after);
  const end = Math.min(keys.length, start + pageSize);
  const page = { entities: {}, server_seq: seq };
  for (const key of keys.slice(start, end)) page.entities[key] = entities.get(key);
  if (end < keys.length) page.next_after = keys[end - 1];
  return page;
}
