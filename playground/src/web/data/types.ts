/**
 * The records the web edition's data layer hands to its screens. Field names
 * are the server's own, so answers pass through without renaming.
 */

/** A signed-in account on one library; no session means signed out. */
export interface Session {
  library_id: string;
  /** The library's title. */
  title: string;
  /** The account name. */
  handle: string;
  /** Sent in the "X-Mivora-CSRF" header with every write. */
  csrf: string;
}

export interface WebConfig {
  /** Creating an account needs a setup code. */
  needs_code: boolean;
  /** Account creation is offered. */
  can_register: boolean;
  /** Assistant access is offered. */
  mcp_enabled: boolean;
}

/** One record of the browser's capture queue, kept until its upload succeeds. */
export interface OfflineCapture {
  /** The session's `library_id`. */
  library: string;
  /** A version-4 UUID; it becomes the Inbox material's id on the server. */
  id: string;
  /** Trimmed text. */
  body: string;
  /** Milliseconds since the epoch. */
  created: number;
  file?: File | (Blob & { name?: string });
  /** A small preview image made from `file`. */
  poster?: Blob;
  /** The material this record annotates. */
  annotates?: string;
}

/** A queued record the server refused for good; it stays queued and is sent again on every flush. */
export interface FailedCapture {
  id: string;
  fileName?: string;
  /** The error text. */
  text: string;
  /** An annotation's text. */
  body?: string;
  capture: OfflineCapture;
}

export interface Device {
  id: string;
  label: string;
  active: boolean;
  last_seen?: string;
}

export interface DeviceList {
  devices: Device[];
  /** When the account's passkey was last replaced. */
  recovered_at?: string;
}

export interface PairingAnswer {
  /** The server address to type into the computer. */
  server: string;
  /** The one-time pairing code. */
  code: string;
}

export interface SearchHit {
  id: string;
  title: string;
  kind: string;
  snippet: string;
}

export interface SearchPage {
  hits: SearchHit[];
  next_cursor?: string | null;
}

export type PasskeyMode = 'login' | 'register' | 'recover';
