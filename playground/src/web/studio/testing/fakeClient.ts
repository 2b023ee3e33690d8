/**
 * A web client for the studio's tests: answers set per test, every call
 * recorded, and a studio data source whose state the test changes the way a
 * flush would. For tests only.
 */

import { vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import type { OfflineCapture, Session, WebConfig } from '../../data/types';
import type { StudioData, StudioDataState, WebClient } from '../webClient';

export const SESSION: Session = { library_id: 'lib-1', title: 'Field library', handle: 'ada', csrf: 'token' };
export const CONFIG: WebConfig = { needs_code: false, can_register: true, mcp_enabled: false };

/** A failure as the data layer reports one: a status and a code, with its text. */
export class FakeFailure extends Error {
  constructor(
    readonly status: number,
    readonly text: string,
  ) {
    super(text);
  }
}

export class FakeStudioData implements StudioData {
  state: StudioDataState = { document: null, revision: 0, pending: [], failed: [], unavailable: false, notice: '', signedOut: false };
  private readonly listeners = new Set<(state: StudioDataState) => void>();
  readonly flush = vi.fn(async () => undefined);
  readonly reloadSnapshot = vi.fn(async () => undefined);
  started = 0;
  stopped = 0;

  start(): void {
    this.started += 1;
  }

  stop(): void {
    this.stopped += 1;
  }

  subscribe(listener: (state: StudioDataState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Changes the state as a flush would, and tells the studio. */
  change(fields: Partial<StudioDataState>): void {
    this.state = { ...this.state, ...fields };
    for (const listener of this.listeners) listener(this.state);
  }

  load(document: WorkspaceDocument, revision = 1): void {
    this.change({ document, revision });
  }

  setNotice(text: string): void {
    this.change({ notice: text });
  }
}

export interface FakeClient extends WebClient {
  readonly data: FakeStudioData;
}

function capture(materialOrBody: string, fields: Partial<OfflineCapture> = {}): OfflineCapture {
  return { library: SESSION.library_id, id: 'capture-1', body: materialOrBody, created: 1, ...fields };
}

export function fakeClient(overrides: Partial<WebClient> = {}): FakeClient {
  const data = new FakeStudioData();
  const client: WebClient = {
    fetchSession: vi.fn(async () => SESSION),
    fetchConfig: vi.fn(async () => CONFIG),
    runPasskeyFlow: vi.fn(async () => ({ session: SESSION })),
    replaceRecoveryCode: vi.fn(async () => 'NEW-CODE'),
    signOut: vi.fn(async () => undefined),
    listDevices: vi.fn(async () => ({ devices: [] })),
    revokeDevice: vi.fn(async () => ({ devices: [] })),
    pairMac: vi.fn(async () => ({ server: 'https://studio.example', code: '123-456' })),
    searchLibrary: vi.fn(async () => ({ hits: [], next_cursor: null })),
    saveCapture: vi.fn(async (_session: Session, draft: { body: string }) => capture(draft.body)),
    saveAnnotation: vi.fn(async (_session: Session, materialId: string, text: string) => capture(text, { id: 'annotation-1', annotates: materialId })),
    openData: () => data,
    errorText: (error) => (error instanceof FakeFailure ? error.text : 'Mivora could not connect. Check your connection and try again.'),
    errorStatus: (error) => (error instanceof FakeFailure ? error.status : 0),
    mediaUrl: (hash) => (/^[0-9a-f]{64}$/.test(hash) ? `/v1/web/media/${hash}` : null),
    ...overrides,
  };
  return { ...client, data };
}
