// The web edition's interface below "/v1/web/": accounts and sessions, the
// library's snapshot pages, search, captures, media, pairing, devices and
// assistant access. A handler takes the parsed request and answers a reply
// value; the server writes it.

import { timingSafeEqual } from 'node:crypto';
import { captureChanges, isValidId, materialOfCapture, mimeOfFilename, nextInboxPosition } from './captureMaterials.mjs';
import { isMediaHash, sniffType } from './mediaStore.mjs';
import { bytesReply, codeReply, emptyReply, jsonReply, objectOf } from './replies.mjs';
import { decodeCursor, searchHits, searchPage } from './search.mjs';
import { snapshotPage } from './snapshotPages.mjs';

export const kSessionCookie = 'mivora_session';
export const kCeremonyCookie = 'mivora_ceremony';
const kCaptureBodyMaxBytes = 100_000;
const kFilenameMaxBytes = 255;
const kSessionCookieAttributes = 'HttpOnly; SameSite=Strict; Path=/';
const kCeremonyCookieAttributes = 'HttpOnly; SameSite=Strict; Path=/v1/web/; Max-Age=300';

function sessionCookie(token) {
  return `${kSessionCookie}=${token}; ${kSessionCookieAttributes}`;
}

function clearedSessionCookie() {
  return `${kSessionCookie}=; ${kSessionCookieAttributes}; Max-Age=0`;
}

function ceremonyCookie(id) {
  return `${kCeremonyCookie}=${id}; ${kCeremonyCookieAttributes}`;
}

function refusalReply(result) {
  return codeReply(result.status, result.code);
}

function sameSecret(given, expected) {
  const left = Buffer.from(String(given ?? ''));
  const right = Buffer.from(expected);
  return left.length === right.length && timingSafeEqual(left, right);
}

/** The web edition's routes over the server's parts (see main.mjs for what `app` holds). */
export function webRoutes(app) {
  const { accounts, mirror, media, access, devices, faults, settings } = app;

  function sessionOf(request) {
    return accounts.session(request.cookies[kSessionCookie]);
  }

  // Every write that acts for a session proves it comes from the edition's own
  // pages: the CSRF token is readable only by them.
  function writer(request) {
    const session = sessionOf(request);
    if (session === undefined) return { refused: codeReply(401, 'session_required') };
    if (!sameSecret(request.headers['x-mivora-csrf'], session.csrf)) return { refused: codeReply(403, 'csrf_rejected') };
    return { session };
  }

  function reader(request) {
    const session = sessionOf(request);
    return session === undefined ? { refused: codeReply(401, 'session_required') } : { session };
  }

  async function freshMirror() {
    const refreshed = await mirror.refresh();
    return refreshed.ok ? null : codeReply(503, 'unavailable');
  }

  function sessionValue(session) {
    return { library_id: mirror.id, title: mirror.title, handle: session.handle, csrf: session.csrf };
  }

  async function ceremonyStart(started) {
    if (!started.ok) return refusalReply(started);
    return jsonReply(200, { publicKey: started.options }, { 'set-cookie': ceremonyCookie(started.ceremony) });
  }

  function signedIn(finished, answer = {}) {
    if (!finished.ok) return refusalReply(finished);
    return jsonReply(200, answer, { 'set-cookie': sessionCookie(finished.token) });
  }

  async function workspace(request) {
    const stale = await freshMirror();
    if (stale) return stale;
    const after = request.query.get('after') ?? undefined;
    if (after !== undefined && request.query.get('at') !== String(mirror.seq)) return codeReply(409, 'snapshot_changed');
    if (faults.takeSnapshotChange(after !== undefined)) return codeReply(409, 'snapshot_changed');
    return jsonReply(200, snapshotPage(mirror.keys(), mirror.entities, mirror.seq, after, settings.pageEntities));
  }

  async function search(request) {
    const query = request.query.get('q') ?? '';
    const cursor = request.query.get('cursor');
    const offset = cursor === null ? 0 : decodeCursor(cursor);
    if (offset === null) return codeReply(400, 'invalid_cursor');
    const stale = await freshMirror();
    if (stale) return stale;
    const hits = searchHits(mirror.entities, query, request.query.get('inbox') === 'true');
    return jsonReply(200, searchPage(hits, offset, settings.searchPageSize));
  }

  /** The capture as sent, or an error code for what cannot be one. */
  function readCapture(body) {
    const { id, body: text, attachment, annotates } = body;
    if (!isValidId(id) || typeof text !== 'string') return { code: 'bad_request' };
    if (Buffer.byteLength(text) > kCaptureBodyMaxBytes) return { code: 'capture_too_large', status: 413 };
    if (annotates !== undefined && annotates !== null && !isValidId(annotates)) return { code: 'bad_request' };
    const capture = { id, body: text, annotates: annotates ?? undefined };
    if (attachment !== undefined && attachment !== null) {
      const { hash, filename, poster_hash: posterHash } = objectOf(attachment) ?? {};
      if (!isMediaHash(hash) || typeof filename !== 'string' || filename === '' || Buffer.byteLength(filename) > kFilenameMaxBytes) {
        return { code: 'bad_request' };
      }
      if (posterHash !== undefined && posterHash !== null && !isMediaHash(posterHash)) return { code: 'bad_request' };
      capture.attachment = { hash, filename, posterHash: posterHash ?? undefined };
    }
    if (capture.attachment === undefined && text.trim() === '') return { code: 'empty_capture' };
    return { capture };
  }

  /** What the original adds to its material: its text when it is plain text, the poster when held. */
  async function readingsOf(attachment) {
    const readings = { capturedAt: new Date().toISOString() };
    const held = await media.holds(attachment.hash);
    if (!held.ok) return { refused: codeReply(503, 'unavailable') };
    if (!held.held) return { refused: codeReply(404, 'media_missing') };
    if (attachment.posterHash !== undefined && (await media.holds(attachment.posterHash)).held === true) {
      readings.posterHash = attachment.posterHash;
    }
    if (mimeOfFilename(attachment.filename) === 'text/plain') {
      const original = await media.bytes(attachment.hash);
      try {
        if (original.ok && original.bytes !== null) readings.text = new TextDecoder('utf-8', { fatal: true }).decode(original.bytes);
      } catch {
        // Not UTF-8 text: the original is kept as a file.
      }
    }
    return { readings };
  }

  async function inbox(request) {
    const read = readCapture(objectOf(request.json) ?? {});
    if (read.code) return codeReply(read.status ?? 400, read.code);
    const { capture } = read;
    let readings = { capturedAt: new Date().toISOString() };
    if (capture.attachment !== undefined) {
      const found = await readingsOf(capture.attachment);
      if (found.refused) return found.refused;
      readings = found.readings;
    }
    const made = materialOfCapture(capture, readings);
    const committed = await mirror.commit((library) => {
      // A capture sent again after a lost answer is already in the library.
      if (library.entities.has(`object/${capture.id}`)) return { changes: [] };
      if (capture.annotates !== undefined && !library.entities.has(`object/${capture.annotates}`)) {
        return { ok: false, status: 422, code: 'annotation_target_missing' };
      }
      return { changes: captureChanges(made, nextInboxPosition(library.entities)) };
    });
    if (!committed.ok) return committed.code === 'annotation_target_missing' ? refusalReply(committed) : codeReply(503, 'unavailable');
    return jsonReply(200, { id: capture.id });
  }

  function mediaType(hash, bytes) {
    for (const [key, value] of mirror.entities) {
      if ((key.startsWith('object/') || key.startsWith('source/')) && value?.mediaHash === hash && typeof value.mediaType === 'string') {
        return value.mediaType;
      }
    }
    return sniffType(bytes);
  }

  async function mediaRequest(request, hash) {
    if (!isMediaHash(hash)) return codeReply(404, 'not_found');
    if (request.method === 'PUT') {
      const { refused } = writer(request);
      if (refused) return refused;
      if (request.bodyTooLarge) return codeReply(413, 'media_too_large');
      const stored = await media.put(hash, request.body);
      return stored.ok ? emptyReply(204) : refusalReply(stored);
    }
    const { refused } = reader(request);
    if (refused) return refused;
    if (request.method === 'HEAD') {
      const held = await media.holds(hash);
      if (!held.ok) return codeReply(503, 'media_storage_unavailable');
      return held.held ? emptyReply(200) : codeReply(404, 'not_found');
    }
    const found = await media.bytes(hash);
    if (!found.ok) return codeReply(503, 'media_storage_unavailable');
    if (found.bytes === null) return codeReply(404, 'not_found');
    return bytesReply(200, found.bytes, mediaType(hash, found.bytes), {
      'x-content-type-options': 'nosniff',
      'content-security-policy': 'sandbox',
      'cache-control': 'private, max-age=31536000, immutable',
      'accept-ranges': 'bytes',
    });
  }

  async function pair() {
    const answer = await app.client.testPairingCode();
    if (!answer.ok) return codeReply(503, 'unavailable');
    devices.add(`Computer ${devices.devices.length + 1}`, { code: answer.value.code });
    return jsonReply(200, { server: app.client.address, code: answer.value.code });
  }

  function devicesValue(session) {
    const recoveredAt = accounts.recoveredAt(session.handle);
    return recoveredAt === null ? { devices: devices.list() } : { devices: devices.list(), recovered_at: recoveredAt };
  }

  async function assistant(request, rest) {
    if (!settings.mcpEnabled) return codeReply(404, 'mcp_disabled');
    const isWrite = request.method === 'POST';
    const { refused } = isWrite ? writer(request) : reader(request);
    if (refused) return refused;
    const body = request.json ?? {};
    const answer = (result) => (result.ok ? (result.value === undefined ? emptyReply(204) : jsonReply(200, result.value)) : refusalReply(result));
    if (!isWrite && rest === '') {
      const stale = await freshMirror();
      return stale ?? jsonReply(200, access.overview());
    }
    if (isWrite && rest === '/grants') return answer(access.createGrant(body));
    let match = /^\/grants\/([^/]+)\/revoke$/.exec(rest);
    if (isWrite && match) return answer(access.revokeGrant(decodeURIComponent(match[1])));
    match = /^\/proposals\/([^/]+)$/.exec(rest);
    if (!isWrite && match) return answer(access.proposal(decodeURIComponent(match[1])));
    match = /^\/proposals\/([^/]+)\/review$/.exec(rest);
    if (isWrite && match) return answer(access.review(decodeURIComponent(match[1]), body));
    if (isWrite && rest === '/oauth/request') return answer(access.consentDetails(request.json));
    if (isWrite && rest === '/oauth/decision') return answer(access.decide(body));
    return codeReply(404, 'not_found');
  }

  /** Answers one request whose path is below "/v1/web/". */
  return async function route(request) {
    const { method, path } = request;
    const body = objectOf(request.json) ?? {};
    const ceremony = request.cookies[kCeremonyCookie];
    const key = `${method} ${path}`;
    switch (key) {
      case 'GET config':
        return jsonReply(200, { needs_code: accounts.setupCode !== null, can_register: accounts.canRegister, mcp_enabled: settings.mcpEnabled });
      case 'GET session': {
        const session = sessionOf(request);
        return session === undefined ? codeReply(401, 'session_required') : jsonReply(200, sessionValue(session));
      }
      case 'POST login/start':
        return ceremonyStart(await accounts.startLogin(body.handle));
      case 'POST login/finish':
        return signedIn(await accounts.finishLogin(ceremony, request.json));
      case 'POST register/start':
        return ceremonyStart(await accounts.startRegistration(body.handle, body.bootstrap));
      case 'POST register/finish': {
        const finished = await accounts.finishRegistration(ceremony, request.json);
        return signedIn(finished, { recovery_code: finished.recoveryCode });
      }
      case 'POST recover/start':
        return ceremonyStart(await accounts.startRecovery(body.handle, body.recovery_code));
      case 'POST recover/finish': {
        const finished = await accounts.finishRecovery(ceremony, request.json);
        return signedIn(finished, { recovery_code: finished.recoveryCode });
      }
      default:
        break;
    }
    if (path === 'media' || path.startsWith('media/')) return mediaRequest(request, path.slice('media/'.length));
    if (path === 'mcp' || path.startsWith('mcp/')) return assistant(request, path.slice('mcp'.length));
    const isWrite = method === 'POST';
    const { session, refused } = isWrite ? writer(request) : reader(request);
    if (refused) return refused;
    switch (key) {
      case 'POST recovery-code/start':
        return ceremonyStart(await accounts.startCodeReplacement(session));
      case 'POST recovery-code/finish': {
        const finished = await accounts.finishCodeReplacement(session, ceremony, request.json);
        return finished.ok ? jsonReply(200, { recovery_code: finished.recoveryCode }) : refusalReply(finished);
      }
      case 'GET devices':
        return jsonReply(200, devicesValue(session));
      case 'POST logout':
        accounts.endSession(request.cookies[kSessionCookie]);
        return emptyReply(204, { 'set-cookie': clearedSessionCookie() });
      case 'POST pair':
        return pair();
      case 'GET search':
        return search(request);
      case 'GET workspace':
        return workspace(request);
      case 'POST inbox':
        return inbox(request);
      default:
        break;
    }
    const revoke = /^devices\/([^/]+)\/revoke$/.exec(path);
    if (isWrite && revoke) {
      const revoked = await devices.revoke(decodeURIComponent(revoke[1]));
      if (revoked.ok) return jsonReply(200, devicesValue(session));
      return revoked.status === 404 ? codeReply(404, 'not_found') : codeReply(503, 'unavailable');
    }
    return codeReply(404, 'not_found');
  };
}
