// The HTTP side: reads each request (bodies within their limits), routes it
// to the test switches, the web interface or the front end's files, applies
// the fault switches, and writes the reply, with byte ranges for media. The
// main port can go offline (it stops listening and drops its connections)
// while the control port keeps answering the test switches.

import { createServer } from 'node:http';
import { bytesReply, codeReply } from './replies.mjs';

const kJsonMaxBytes = 1_048_576;
// A test switch may carry a whole hostile snapshot page.
const kTestJsonMaxBytes = 64 * 1_048_576;
const kWebPrefix = '/v1/web/';
const kTestPrefix = '/test/';
const kAssistantPath = '/v1/mcp';
const kLoopback = '127.0.0.1';

function parseCookies(header) {
  const cookies = {};
  for (const part of (header ?? '').split(';')) {
    const equals = part.indexOf('=');
    if (equals > 0) cookies[part.slice(0, equals).trim()] = part.slice(equals + 1).trim();
  }
  return cookies;
}

/** The body, or { tooLarge } once it passes `limit`; the rest is still read so the answer reaches the client. */
function readBody(request, limit) {
  return new Promise((resolve) => {
    const chunks = [];
    let length = 0;
    request.on('data', (chunk) => {
      length += chunk.length;
      if (length <= limit) chunks.push(chunk);
    });
    request.on('end', () => resolve(length > limit ? { tooLarge: true, body: Buffer.alloc(0) } : { tooLarge: false, body: Buffer.concat(chunks) }));
    request.on('error', () => resolve({ tooLarge: false, body: Buffer.alloc(0), failed: true }));
  });
}

/** Reads the body until `afterBytes` arrived (or it ended), then drops the connection unanswered. */
function dropPartWay(request, afterBytes) {
  let length = 0;
  const drop = () => request.socket.destroy();
  request.on('data', (chunk) => {
    length += chunk.length;
    if (length >= afterBytes) drop();
  });
  request.on('end', drop);
}

function parseJson(body) {
  if (body.length === 0) return { value: null };
  try {
    return { value: JSON.parse(body.toString('utf8')) };
  } catch {
    return { invalid: true };
  }
}

/** The single range "bytes=a-b" of a `size`-byte body, or null for none or one this server does not serve. */
function byteRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(header ?? '');
  if (match === null || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(size - 1, Number(match[2]));
  }
  return start <= end && start < size ? { start, end } : { unsatisfiable: true };
}

/** A switched-on fault's answer: its error code, or the body the test gave. */
function faultReply(fault) {
  if (fault.kind === 'reply') return bytesReply(fault.status, Buffer.from(fault.body), fault.contentType);
  return codeReply(fault.status, fault.code);
}

function writeReply(request, response, reply) {
  let { status, body } = reply;
  const headers = { ...reply.headers };
  const range = headers['accept-ranges'] === 'bytes' && status === 200 ? byteRange(request.headers.range, body.length) : null;
  if (range?.unsatisfiable) {
    status = 416;
    headers['content-range'] = `bytes */${body.length}`;
    body = Buffer.alloc(0);
  } else if (range) {
    status = 206;
    headers['content-range'] = `bytes ${range.start}-${range.end}/${body.length}`;
    body = body.subarray(range.start, range.end + 1);
  }
  headers['content-length'] = String(body.length);
  // A fresh connection per request: a browser resends a request whose reused
  // connection closed unanswered, which would hide a dropped answer.
  headers.connection = 'close';
  response.writeHead(status, headers);
  response.end(request.method === 'HEAD' ? undefined : body);
}

export class HttpServer {
  /** `routes` is { web, test, assistant, files }; `mediaLimit()` is the largest upload accepted now. */
  constructor({ routes, faults, mediaLimit }) {
    this.routes = routes;
    this.faults = faults;
    this.mediaLimit = mediaLimit;
    this.port = 0;
    this.sockets = new Set();
    this.main = createServer((request, response) => this.answer(request, response, false));
    this.main.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
    this.control = createServer((request, response) => this.answer(request, response, true));
  }

  // A fault of this server's own answers 500 and is reported; it never ends the server.
  answer(request, response, controlOnly) {
    this.handle(request, response, controlOnly).catch((error) => {
      process.stderr.write(`web test server: ${request.method} ${request.url}: ${error.stack}\n`);
      if (!response.headersSent) writeReply(request, response, codeReply(500, 'server_fault'));
      else response.destroy();
    });
  }

  listen(server, port) {
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, kLoopback, () => {
        server.off('error', reject);
        resolve(server.address().port);
      });
    });
  }

  async start(port) {
    this.port = await this.listen(this.main, port);
    this.controlPort = await this.listen(this.control, 0);
  }

  /** Refuses connections on the main port until goOnline. */
  goOffline() {
    if (!this.main.listening) return;
    this.main.close();
    for (const socket of this.sockets) socket.destroy();
  }

  async goOnline() {
    if (!this.main.listening) await this.listen(this.main, this.port);
  }

  stop() {
    this.goOffline();
    this.control.close();
  }

  // Pages of another site may reach a loopback port through a name that
  // resolves to it; only this machine's own names are served.
  hostAllowed(host, port) {
    return host === `localhost:${port}` || host === `${kLoopback}:${port}`;
  }

  async handle(request, response, controlOnly) {
    const port = controlOnly ? this.controlPort : this.port;
    if (!this.hostAllowed(request.headers.host, port)) {
      request.resume();
      writeReply(request, response, codeReply(421, 'wrong_host'));
      return;
    }
    const url = new URL(request.url, `http://${request.headers.host}`);
    const path = url.pathname;
    if (!controlOnly && path.startsWith(kWebPrefix)) {
      const cut = this.faults.takeMidBody(request.method, path.slice(kWebPrefix.length));
      if (cut) {
        dropPartWay(request, cut.afterBytes);
        return;
      }
    }
    const isMediaUpload = request.method === 'PUT' && path.startsWith(`${kWebPrefix}media/`);
    const limit = isMediaUpload ? this.mediaLimit() : path.startsWith(kTestPrefix) ? kTestJsonMaxBytes : kJsonMaxBytes;
    const { body, tooLarge } = await readBody(request, limit);
    const json = isMediaUpload ? { value: null } : parseJson(body);
    const parsed = {
      method: request.method,
      query: url.searchParams,
      headers: request.headers,
      cookies: parseCookies(request.headers.cookie),
      body,
      bodyTooLarge: tooLarge,
      json: json.value,
    };
    if (path.startsWith(kTestPrefix)) {
      const answer = await this.routes.test({ ...parsed, path: path.slice(kTestPrefix.length) });
      response.on('finish', () => answer.afterReply?.());
      writeReply(request, response, answer.reply);
      return;
    }
    if (controlOnly) {
      writeReply(request, response, codeReply(404, 'not_found'));
      return;
    }
    if (path === kAssistantPath) {
      const reply = json.invalid ? codeReply(400, 'bad_request') : await this.routes.assistant(parsed);
      reply.headers['cache-control'] ??= 'no-store';
      writeReply(request, response, reply);
      return;
    }
    if (!path.startsWith(kWebPrefix)) {
      writeReply(request, response, await this.routes.files(path));
      return;
    }
    await this.handleWeb(request, response, { ...parsed, path: path.slice(kWebPrefix.length) }, json, tooLarge && !isMediaUpload);
  }

  async handleWeb(request, response, parsed, json, jsonTooLarge) {
    const fault = this.faults.take(parsed.method, parsed.path);
    if (fault && !fault.afterEffect) {
      if (fault.kind === 'drop') request.socket.destroy();
      else writeReply(request, response, faultReply(fault));
      return;
    }
    let reply;
    if (jsonTooLarge) reply = codeReply(413, 'request_too_large');
    else if (json.invalid) reply = codeReply(400, 'bad_request');
    else if (parsed.method === 'POST' && !String(parsed.headers['content-type'] ?? '').startsWith('application/json')) {
      reply = codeReply(415, 'json_required');
    } else {
      reply = await this.routes.web(parsed);
    }
    if (fault?.kind === 'drop') {
      request.socket.destroy();
      return;
    }
    const written = fault ? faultReply(fault) : reply;
    written.headers['cache-control'] ??= 'no-store';
    writeReply(request, response, written);
  }
}
