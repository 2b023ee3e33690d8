// A release server on loopback for the update test, as the program's own
// release server would answer it: HTTPS with a certificate made for the run,
// a manifest at /updates/latest.json naming one file at /files/mivora, and
// files signed with a key made for the run (minisign's file formats, the
// file's BLAKE2b-512 digest signed with Ed25519). No key is kept anywhere.

import { execFile } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { once } from 'node:events';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';

const kManifestPath = '/updates/latest.json';
const kFilePath = '/files/mivora';
const kPlatforms = ['linux-x86_64', 'linux-aarch64'];
// What the file's answer sends before a held download waits to go on.
const kHeldPrefixBytes = 64 * 1024;

/** An Ed25519 signing key with a minisign key id. */
export class Signer {
  constructor(keyId = randomBytes(8)) {
    const { publicKey, privateKey } = generateKeyPairSync('ed25519');
    this.keyId = keyId;
    this.publicKey = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
    this.privateKey = privateKey;
  }

  /** Another key under this key's id: a forgery that gets past the id check. */
  forgery() {
    return new Signer(this.keyId);
  }

  /** The program's setting: Base64 of the public-key file. */
  publicKeySetting() {
    const line = Buffer.concat([Buffer.from('Ed'), this.keyId, this.publicKey]).toString('base64');
    return Buffer.from(`untrusted comment: minisign public key\n${line}\n`).toString('base64');
  }

  /** The text of a signature file for `file`, made for `version`. */
  signatureFile(file, version) {
    const digest = createHash('blake2b512').update(file).digest();
    const signature = sign(null, digest, this.privateKey);
    const line = Buffer.concat([Buffer.from('ED'), this.keyId, signature]).toString('base64');
    const trusted = `timestamp:1\tfile:mivora version:${version}`;
    const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), this.privateKey);
    return `untrusted comment: signature from a test key\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
  }
}

// A self-signed certificate for 127.0.0.1, which the program is told to
// trust as the authority of its release server.
async function makeCertificate(folder) {
  const key = join(folder, 'release-key.pem');
  const certificate = join(folder, 'release-authority.pem');
  await promisify(execFile)('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', certificate, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1',
  ]);
  return { key: await readFile(key), certificate: await readFile(certificate), certificateFile: certificate };
}

function deferred() {
  let resolve;
  const promise = new Promise((done) => { resolve = done; });
  return { promise, resolve };
}

/**
 * Starts the server with its certificate in `folder`. Returns
 * {signer, environment, publish, manifestRequests, manifestServed, close}:
 * `environment` points the test build at the server; `publish` puts a
 * release up (see below); `manifestRequests()` counts the manifests served.
 */
export async function startReleaseServer(folder) {
  const { key, certificate, certificateFile } = await makeCertificate(folder);
  const signer = new Signer();
  let release = null;
  let manifestCount = 0;
  let manifestWaiters = [];

  const server = createServer({ key, cert: certificate }, (request, response) => {
    if (request.method === 'GET' && request.url === kManifestPath && release) {
      manifestCount += 1;
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(release.manifest);
      manifestWaiters = manifestWaiters.filter(({ count, resolve }) => (manifestCount >= count ? (resolve(true), false) : true));
      return;
    }
    if (request.method === 'GET' && request.url === kFilePath && release) {
      release.serveFile(response);
      return;
    }
    response.writeHead(404);
    response.end();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const origin = `https://127.0.0.1:${server.address().port}`;

  return {
    signer,
    environment: {
      MIVORA_TEST_RELEASE_MANIFEST: `${origin}${kManifestPath}`,
      MIVORA_TEST_RELEASE_KEY: signer.publicKeySetting(),
      MIVORA_TEST_RELEASE_AUTHORITY: certificateFile,
      // Whatever proxy the machine names, loopback is reached directly.
      no_proxy: '127.0.0.1',
      NO_PROXY: '127.0.0.1',
    },
    /**
     * Puts `file` up as `version`, signed by `by` (the server's own key
     * unless given). With `hold`, the file's answer stops after its first
     * bytes until `proceed()` is called. Returns {requested, proceed}:
     * `requested` resolves with true when the file is first asked for.
     */
    publish(version, file, { by = signer, hold = false } = {}) {
      const signature = Buffer.from(by.signatureFile(file, version)).toString('base64');
      const entry = { url: `${origin}${kFilePath}`, signature, size: file.length };
      const requested = deferred();
      const proceed = deferred();
      if (!hold) proceed.resolve();
      release = {
        manifest: JSON.stringify({ version, platforms: Object.fromEntries(kPlatforms.map((name) => [name, entry])) }),
        serveFile(response) {
          requested.resolve(true);
          response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.length });
          response.write(file.subarray(0, kHeldPrefixBytes));
          proceed.promise.then(() => response.end(file.subarray(kHeldPrefixBytes)));
        },
      };
      return { requested: requested.promise, proceed: proceed.resolve };
    },
    manifestRequests: () => manifestCount,
    /** Resolves with true once `count` manifests in all have been served. */
    manifestServed(count) {
      if (manifestCount >= count) return Promise.resolve(true);
      const waiter = deferred();
      manifestWaiters.push({ count, resolve: waiter.resolve });
      return waiter.promise;
    },
    close() {
      server.closeAllConnections();
      server.close();
    },
  };
}
