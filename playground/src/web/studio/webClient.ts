// Everything the studio's screens ask of the data layer, gathered in one
// object so that the screens never import a request themselves and a test can
// hand them a client of its own.

import {
  fetchConfig,
  fetchSession,
  listDevices,
  pairMac,
  replaceRecoveryCode,
  revokeDevice,
  runPasskeyFlow,
  signOut,
} from '../data/account';
import { saveAnnotation, saveCapture } from '../data/captures';
import { CaptureFlusher, type StudioDataState } from '../data/flush';
import { WebApiError, webErrorText, webMediaUrl } from '../data/request';
import { searchLibrary } from '../data/search';
import type {
  DeviceList,
  OfflineCapture,
  PairingAnswer,
  PasskeyMode,
  SearchPage,
  Session,
  WebConfig,
} from '../data/types';

export type { StudioDataState };

/** The studio's document, pending captures and notice, kept fresh by flushes. */
export interface StudioData {
  readonly state: StudioDataState;
  subscribe(listener: (state: StudioDataState) => void): () => void;
  start(): void;
  stop(): void;
  flush(): Promise<void>;
  reloadSnapshot(): Promise<void>;
  setNotice(text: string): void;
}

export interface WebClient {
  readonly fetchSession: () => Promise<Session | null>;
  readonly fetchConfig: () => Promise<WebConfig>;
  readonly runPasskeyFlow: (mode: PasskeyMode, handle: string, code?: string) => Promise<{ session: Session; recoveryCode?: string }>;
  readonly replaceRecoveryCode: (session: Session) => Promise<string>;
  readonly signOut: (session: Session) => Promise<void>;
  readonly listDevices: () => Promise<DeviceList>;
  readonly revokeDevice: (session: Session, id: string) => Promise<DeviceList>;
  readonly pairMac: (session: Session) => Promise<PairingAnswer>;
  readonly searchLibrary: (query: string, inbox: boolean, cursor?: string) => Promise<SearchPage>;
  readonly saveCapture: (session: Session, draft: { body: string; file?: File }) => Promise<OfflineCapture>;
  readonly saveAnnotation: (session: Session, materialId: string, text: string) => Promise<OfflineCapture>;
  readonly openData: (session: Session) => StudioData;
  readonly errorText: (error: unknown) => string;
  /** The status of a failed request, 0 for a failure found in the browser or anything else. */
  readonly errorStatus: (error: unknown) => number;
  readonly mediaUrl: (hash: string) => string | null;
}

export const webClient: WebClient = {
  fetchSession,
  fetchConfig,
  runPasskeyFlow,
  replaceRecoveryCode,
  signOut,
  listDevices,
  revokeDevice,
  pairMac,
  searchLibrary,
  saveCapture,
  saveAnnotation,
  openData: (session) => new CaptureFlusher(session),
  errorText: webErrorText,
  errorStatus: (error) => (error instanceof WebApiError ? error.status : 0),
  mediaUrl: webMediaUrl,
};
