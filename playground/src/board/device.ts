/**
 * What the board core needs of the device it runs on, as plain interfaces.
 * The core never reaches for the web view's storage or media queries itself:
 * the page hands it adapters, and tests hand it plain objects, so the core
 * runs the same in a page and in Node.
 */

/** Every key the front end stores begins with "mivora-". */
export type PreferenceKey = `mivora-${string}`;

/**
 * The device's preference memory. Storage may be missing, full or hold text
 * from an older build, so a read that fails in any way gives the fallback and
 * a write answers whether it was kept, never throwing.
 */
export interface PreferenceStore {
  readJson<Value>(key: PreferenceKey, fallback: Value, accept: (value: unknown) => value is Value): Value;
  writeJson(key: PreferenceKey, value: unknown): boolean;
}

/** Whether a media query matches now; false when it cannot be asked. */
export type DeviceMediaQuery = (query: string) => boolean;
