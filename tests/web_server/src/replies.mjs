// Answers as plain values: a handler returns one and the server writes it,
// so a fault switch can drop an answer after its request took effect.

export function jsonReply(status, value, headers = {}) {
  return { status, headers: { 'content-type': 'application/json', ...headers }, body: Buffer.from(JSON.stringify(value)) };
}

export function codeReply(status, code) {
  return jsonReply(status, { code });
}

export function emptyReply(status = 204, headers = {}) {
  return { status, headers, body: Buffer.alloc(0) };
}

export function bytesReply(status, bytes, contentType, headers = {}) {
  return { status, headers: { 'content-type': contentType, ...headers }, body: bytes };
}

/** The object a JSON body holds, or null for anything else. */
export function objectOf(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
}
