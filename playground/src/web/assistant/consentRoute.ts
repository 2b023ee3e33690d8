// Whether the page address carries an assistant client's connection request.
// Read at start-up, before the consent page's own code is loaded.

const CONNECT_PARAMETER = 'connect-mcp';

/** Shown while the consent page's code loads. */
export const CONSENT_LOADING_TEXT = 'Opening project access…';

/**
 * The raw "connect-mcp" value of a fragment such as "#connect-mcp=%7B…%7D",
 * or null when the fragment has no such parameter. An empty value still counts
 * as a request: the consent page then says that it is unavailable.
 */
export function connectRequestFromHash(hash: string): string | null {
  const fragment = hash.startsWith('#') ? hash.slice(1) : hash;
  return new URLSearchParams(fragment).get(CONNECT_PARAMETER);
}
