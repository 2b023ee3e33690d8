// What a capture sent from the web edition becomes in the library: the same
// material the desktop program's Quick Capture makes of the same note, link
// or file, under the capture's own id, at the end of the Inbox.

const kNoteTitleMaxChars = 80;
const kLinkMaxChars = 4096;
const kRevisionTextMaxCodeUnits = 1_048_576;
const kIdPattern = /^[A-Za-z0-9_-]{1,100}$/;
const kReservedIds = new Set(['__proto__', 'constructor', 'prototype']);
const kRoleByKind = { image: 'IMAGE', pdf: 'PDF', audio: 'AUDIO', video: 'VIDEO', file: 'FILE' };
const kLocalDocumentRole = 'Local document';
const kAnnotationRole = 'Annotation';
const kTextMime = 'text/plain';

// The types the capture composer offers, by the file name's extension.
const kMimeByExtension = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  pdf: 'application/pdf', txt: 'text/plain', md: 'text/markdown',
  mp3: 'audio/mpeg', wav: 'audio/wav', flac: 'audio/flac', m4a: 'audio/mp4',
  mp4: 'video/mp4', mov: 'video/quicktime', webm: 'video/webm',
};

export function isValidId(value) {
  return typeof value === 'string' && kIdPattern.test(value) && !kReservedIds.has(value);
}

export function mimeOfFilename(filename) {
  const dot = filename.lastIndexOf('.');
  const extension = dot < 0 ? '' : filename.slice(dot + 1).toLowerCase();
  return kMimeByExtension[extension] ?? 'application/octet-stream';
}

function kindOfMime(mime) {
  if (mime.startsWith('image/')) return 'image';
  if (mime === 'application/pdf') return 'pdf';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  return 'file';
}

function titleOfFilename(filename) {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(0, dot) : filename;
}

function singleLink(text) {
  const trimmed = text.trim();
  if (trimmed === '' || trimmed.length > kLinkMaxChars || /\s/.test(trimmed)) return undefined;
  let url;
  try {
    url = new URL(trimmed);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
  if (url.username !== '' || url.password !== '') return undefined;
  return url;
}

function textMaterial(id, body) {
  const link = singleLink(body);
  if (link !== undefined) return { id, kind: 'source', title: link.hostname, url: body.trim(), body: '', role: 'Bookmark' };
  const firstLine = body.split(/\r\n|\r|\n/, 1)[0] ?? '';
  return { id, kind: 'note', title: firstLine.slice(0, kNoteTitleMaxChars), body, role: 'Inbox note', tone: 'cream' };
}

/**
 * A stored original as a material: pictures and other files carry it
 * themselves; PDFs, audio, video and readable plain text get a first
 * revision that holds it. `text` is the original decoded as UTF-8, when it is.
 */
function fileMaterial(id, attachment, { text, posterHash, capturedAt }) {
  const { hash, filename } = attachment;
  const mime = mimeOfFilename(filename);
  const title = titleOfFilename(filename);
  const media = { mediaHash: hash, mediaType: mime, filename };
  const base = { id, title, body: '', ...media };
  const revisionId = `capture-${id}`;
  const revision = (kind, extra = {}) => ({ id: revisionId, sourceId: id, title, kind, capturedAt, ...media, ...extra });
  const poster = posterHash === undefined || posterHash === hash ? {} : { posterHash };
  if (mime === kTextMime) {
    if (text === undefined || text.length > kRevisionTextMaxCodeUnits) {
      return { object: { ...base, kind: 'file', role: kLocalDocumentRole } };
    }
    return {
      object: { ...base, kind: 'source', role: kLocalDocumentRole, activeRevisionId: revisionId },
      revision: revision('article', { text }),
    };
  }
  const kind = kindOfMime(mime);
  const role = kRoleByKind[kind];
  if (kind === 'file') return { object: { ...base, kind, role } };
  if (kind === 'image') return { object: { ...base, kind, role, ...poster } };
  return {
    object: { ...base, kind, role, activeRevisionId: revisionId, ...(kind === 'video' ? poster : {}) },
    revision: revision(kind),
  };
}

/**
 * The material of one capture { id, body, attachment?, annotates? }:
 * `readings` holds the original's text and the poster's hash when the
 * library holds the poster, and the capture time as ISO 8601 text.
 */
export function materialOfCapture(capture, readings) {
  const made = capture.attachment === undefined
    ? { object: textMaterial(capture.id, capture.body) }
    : fileMaterial(capture.id, capture.attachment, readings);
  if (capture.attachment !== undefined && capture.body !== '') made.object.body = capture.body;
  if (capture.annotates !== undefined) {
    made.object.sourceId = capture.annotates;
    made.object.role = kAnnotationRole;
  }
  return made;
}

/** The Inbox position after every material already in it. */
export function nextInboxPosition(entities) {
  let next = 0;
  for (const [key, value] of entities) {
    if (key.startsWith('inbox/') && Number.isInteger(value) && value >= next) next = value + 1;
  }
  return next;
}

/** The entity changes that add the capture's material to the Inbox. */
export function captureChanges(made, position) {
  const changes = [{ key: `object/${made.object.id}`, before: null, after: made.object }];
  if (made.revision !== undefined) changes.push({ key: `source/${made.revision.id}`, before: null, after: made.revision });
  changes.push({ key: `inbox/${made.object.id}`, before: null, after: position });
  return changes;
}
