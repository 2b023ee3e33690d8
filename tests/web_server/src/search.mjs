// The library search the web edition's lists and search dialog use: every
// word of the query must begin a word of the material's title or text.
// Inbox hits come newest first, others in title order; pages carry an
// opaque cursor to the next one.

const kSnippetChars = 160;
const kWordPattern = /[\p{L}\p{N}]+/gu;

function wordsOf(text) {
  return (text.toLowerCase().match(kWordPattern) ?? []);
}

function snippetOf(body, terms) {
  const lower = body.toLowerCase();
  const found = terms.map((term) => lower.search(new RegExp(`(?<![\\p{L}\\p{N}])${term}`, 'u'))).filter((index) => index >= 0);
  const start = found.length === 0 ? 0 : Math.max(0, Math.min(...found) - kSnippetChars / 4);
  const piece = body.slice(start, start + kSnippetChars).replace(/\s+/g, ' ').trim();
  return (start > 0 ? '…' : '') + piece + (start + kSnippetChars < body.length ? '…' : '');
}

/** The materials that match, as hits in listing order. */
export function searchHits(entities, query, inboxOnly) {
  // Terms hold only letters and digits, so they are safe inside a pattern.
  const terms = wordsOf(query);
  if (terms.length === 0) return [];
  const matches = [];
  for (const [key, material] of entities) {
    if (!key.startsWith('object/') || material === null || typeof material !== 'object') continue;
    const id = key.slice('object/'.length);
    if (entities.has(`trash/${id}`)) continue;
    const inboxPosition = entities.get(`inbox/${id}`);
    if (inboxOnly && inboxPosition === undefined) continue;
    const title = typeof material.title === 'string' ? material.title : '';
    const body = typeof material.body === 'string' ? material.body : '';
    const words = wordsOf(`${title} ${body}`);
    if (!terms.every((term) => words.some((word) => word.startsWith(term)))) continue;
    matches.push({ hit: { id, title, kind: String(material.kind ?? ''), snippet: snippetOf(body, terms) }, inboxPosition });
  }
  if (inboxOnly) matches.sort((left, right) => right.inboxPosition - left.inboxPosition);
  else matches.sort((left, right) => left.hit.title.localeCompare(right.hit.title) || (left.hit.id < right.hit.id ? -1 : 1));
  return matches.map((match) => match.hit);
}

export function encodeCursor(offset) {
  return Buffer.from(`offset:${offset}`).toString('base64url');
}

/** The offset a cursor names, or null for one this server did not make. */
export function decodeCursor(cursor) {
  const match = /^offset:(\d{1,9})$/.exec(Buffer.from(cursor, 'base64url').toString('utf8'));
  return match === null ? null : Number(match[1]);
}

/** One page of hits from `offset` with the cursor of the next page, null on the last. */
export function searchPage(hits, offset, pageSize) {
  const end = offset + pageSize;
  return { hits: hits.slice(offset, end), next_cursor: end < hits.length ? encodeCursor(end) : null };
}
