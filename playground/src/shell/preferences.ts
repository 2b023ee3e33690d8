// Preferences and view memories live in the web view's local storage. Storage
// can be missing, disabled, full or hold text written by an older build, so a
// read that fails in any way gives the caller's default and a write that fails
// reports false instead of throwing; most callers ignore that answer.

/** Every key the front end stores begins with "mivora-". */
export type PreferenceKey = `mivora-${string}`;

function localStore(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

function readRaw(key: PreferenceKey): string | undefined {
  try {
    return localStore()?.getItem(key) ?? undefined;
  } catch {
    return undefined;
  }
}

function writeRaw(key: PreferenceKey, text: string): boolean {
  const store = localStore();
  if (!store) return false;
  try {
    store.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

export function readTextPreference(key: PreferenceKey, fallback: string): string {
  return readRaw(key) ?? fallback;
}

/** The stored JSON value when it parses and passes `accept`, else `fallback`. */
export function readJsonPreference<Value>(
  key: PreferenceKey,
  fallback: Value,
  accept: (value: unknown) => value is Value,
): Value {
  const text = readRaw(key);
  if (text === undefined) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    return accept(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

/** True when the text was stored. */
export function writeTextPreference(key: PreferenceKey, text: string): boolean {
  return writeRaw(key, text);
}

/** True when the value was stored as JSON. */
export function writeJsonPreference(key: PreferenceKey, value: unknown): boolean {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return text === undefined ? false : writeRaw(key, text);
}
