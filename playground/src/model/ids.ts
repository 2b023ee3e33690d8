/**
 * Ids and the id-keyed maps of the workspace document. Apart from the
 * document so that the material and evidence records, which the document
 * holds, can use them too.
 *
 * Id-keyed maps come from parsed JSON and may hold any name, "__proto__"
 * included, so they are read only through `ownMember`.
 */

export type Id = string;

/** A map keyed by id; read it through `ownMember`. */
export type IdMap<T> = Readonly<Record<Id, T>>;

export const ID_MAX_CODE_UNITS = 100;
/** Inside a character class; the hyphen is escaped so more characters may follow. */
export const ID_CHARACTERS = 'A-Za-z0-9_\\-';
const ID_PATTERN = new RegExp(`^[${ID_CHARACTERS}]{1,${ID_MAX_CODE_UNITS}}$`);
/** Names that would reach object prototype members if used as keys. */
const RESERVED_IDS: ReadonlySet<string> = new Set(['__proto__', 'constructor', 'prototype']);

/** The member `key` of an id-keyed map, counting only the map's own members. */
export function ownMember<T>(map: IdMap<T> | undefined, key: string): T | undefined {
  if (map === undefined || !Object.hasOwn(map, key)) return undefined;
  return map[key];
}

/** 1 to 100 characters of A–Z, a–z, 0–9, "_" and "-", and not a prototype member's name. */
export function isValidId(value: unknown): value is Id {
  return typeof value === 'string' && ID_PATTERN.test(value) && !RESERVED_IDS.has(value);
}
