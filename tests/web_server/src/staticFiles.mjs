// The built front end: its files as they are, and index.html for the web
// edition's own routes, which the page resolves itself.

import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { bytesReply, codeReply } from './replies.mjs';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.map': 'application/json',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
  '.ftl': 'text/plain; charset=utf-8',
  '.bcmap': 'application/octet-stream',
  '.pfb': 'application/octet-stream',
};
const kAppRoutes = new Set(['/', '/studio', '/studio/', '/boards', '/boards/', '/inbox', '/library']);

function isAppRoute(path) {
  return kAppRoutes.has(path) || path.startsWith('/boards/');
}

async function fileReply(file) {
  try {
    if (!(await stat(file)).isFile()) return null;
    const bytes = await readFile(file);
    const cache = file.endsWith('.html') ? 'no-cache' : 'public, max-age=31536000, immutable';
    return bytesReply(200, bytes, kTypes[extname(file)] ?? 'application/octet-stream', { 'cache-control': cache });
  } catch {
    return null;
  }
}

/** Serves `distFolder`; null when it was not given. */
export function staticFiles(distFolder) {
  const root = normalize(distFolder + sep);
  return async function serve(path) {
    if (isAppRoute(path)) return (await fileReply(join(root, 'index.html'))) ?? codeReply(404, 'front_end_not_built');
    let decoded;
    try {
      decoded = decodeURIComponent(path);
    } catch {
      return codeReply(400, 'bad_request');
    }
    const file = normalize(join(root, decoded));
    if (!file.startsWith(root)) return codeReply(404, 'not_found');
    return (await fileReply(file)) ?? codeReply(404, 'not_found');
  };
}
