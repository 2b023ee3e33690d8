/** The server's search over the library, one page at a time. */

import { webRequest } from './request';
import type { SearchPage } from './types';

/** One page of hits; `inbox` limits them to the Inbox, `cursor` asks for the page after an earlier one. */
export function searchLibrary(query: string, inbox: boolean, cursor?: string): Promise<SearchPage> {
  const parameters = new URLSearchParams({ q: query, inbox: String(inbox) });
  if (cursor !== undefined) parameters.set('cursor', cursor);
  return webRequest<SearchPage>(`search?${parameters.toString()}`);
}
