/**
 * A stand-in for the server at the network boundary: `fetch` is replaced by
 * a function that answers requests below "/v1/web/" from a table of routes
 * and records every request, so tests drive the real data layer end to end.
 */

import { vi } from 'vitest';

export interface FakeRequest {
  readonly method: string;
  /** Below "/v1/web/", without the query, still URI-encoded. */
  readonly path: string;
  readonly query: URLSearchParams;
  readonly headers: Headers;
  /** The parsed JSON body, when one was sent as JSON. */
  readonly json: unknown;
  /** A byte body as sent. */
  readonly bytes: Blob | undefined;
  readonly cache: RequestCache | undefined;
}

export interface FakeAnswer {
  readonly status?: number;
  /** Sent as the JSON body; a string is sent as it is. */
  readonly body?: unknown;
}

/** Answers a request; `OFFLINE` makes the request fail as the network would. */
export type FakeRoute = (request: FakeRequest) => FakeAnswer | typeof OFFLINE | Promise<FakeAnswer | typeof OFFLINE>;

export const OFFLINE = Symbol('offline');
const API_BASE = '/v1/web/';

export interface FakeWebServer {
  /** Routes by "METHOD path"; "METHOD prefix/*" matches any path below the prefix. */
  readonly routes: Map<string, FakeRoute>;
  readonly requests: FakeRequest[];
  /** While true every request fails as on a lost connection. */
  offline: boolean;
  /** The requests of one "METHOD path" route key, in order. */
  requestsTo(route: string): FakeRequest[];
}

function routeFor(server: FakeWebServer, method: string, path: string): FakeRoute | undefined {
  const exact = server.routes.get(`${method} ${path}`);
  if (exact !== undefined) return exact;
  for (const [route, answerRoute] of server.routes) {
    if (route.endsWith('/*') && route.startsWith(`${method} `) && path.startsWith(route.slice(method.length + 1, -1))) return answerRoute;
  }
  return undefined;
}

function routeKeyMatches(route: string, request: FakeRequest): boolean {
  const [method, path = ''] = route.split(' ');
  if (method !== request.method) return false;
  return path.endsWith('/*') ? request.path.startsWith(path.slice(0, -1)) : request.path === path;
}

function readRequest(input: RequestInfo | URL, init: RequestInit | undefined): FakeRequest {
  const url = new URL(String(input), 'http://mivora.test');
  if (!url.pathname.startsWith(API_BASE)) throw new Error(`request outside the web API: ${url.pathname}`);
  const body = init?.body;
  return {
    method: init?.method ?? 'GET',
    path: url.pathname.slice(API_BASE.length),
    query: url.searchParams,
    headers: new Headers(init?.headers),
    json: typeof body === 'string' ? JSON.parse(body) : undefined,
    bytes: body instanceof Blob ? body : undefined,
    cache: init?.cache,
  };
}

function responseOf(answer: FakeAnswer, method: string): Response {
  const status = answer.status ?? 200;
  const bodyless = method === 'HEAD' || status === 204 || answer.body === undefined;
  const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
  return new Response(bodyless ? null : text, { status, headers: { 'Content-Type': 'application/json' } });
}

/** Installs the fake as the global `fetch` for the current test. */
export function installFakeServer(routes: Record<string, FakeRoute> = {}): FakeWebServer {
  const server: FakeWebServer = {
    routes: new Map(Object.entries(routes)),
    requests: [],
    offline: false,
    requestsTo: (route) => server.requests.filter((request) => routeKeyMatches(route, request)),
  };
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const request = readRequest(input, init);
    server.requests.push(request);
    const route = routeFor(server, request.method, request.path);
    const answer = server.offline ? OFFLINE : route === undefined ? { status: 404, body: { code: 'not_found' } } : await route(request);
    if (answer === OFFLINE) throw new TypeError('Failed to fetch');
    return responseOf(answer, request.method);
  });
  return server;
}

/** A route that answers the same JSON every time. */
export function answer(body: unknown, status = 200): FakeRoute {
  return () => ({ status, body });
}
