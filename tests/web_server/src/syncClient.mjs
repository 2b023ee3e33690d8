// One paired device of the sync test server: the requests of the sync
// protocol that the web edition's server needs, each answering a result
// value ({ ok: true, ... } or { ok: false, status, code }), never throwing.

const kJsonType = 'application/json';

function failure(status, code) {
  return { ok: false, status, code };
}

export class SyncClient {
  /** `address` is the sync server's "http://127.0.0.1:<port>/". */
  constructor(address) {
    this.address = address;
    this.token = '';
  }

  async send(method, path, { body, bytes, query } = {}) {
    const url = new URL(path, this.address);
    if (query) for (const [name, value] of Object.entries(query)) url.searchParams.append(name, String(value));
    const headers = {};
    if (this.token !== '') headers.authorization = `Bearer ${this.token}`;
    let payload;
    if (body !== undefined) {
      headers['content-type'] = kJsonType;
      payload = JSON.stringify(body);
    } else if (bytes !== undefined) {
      headers['content-type'] = 'application/octet-stream';
      payload = bytes;
    }
    try {
      const response = await fetch(url, { method, headers, body: payload, redirect: 'manual' });
      const data = method === 'HEAD' ? Buffer.alloc(0) : Buffer.from(await response.arrayBuffer());
      return { ok: true, status: response.status, data };
    } catch (error) {
      return failure(0, `sync_unavailable: ${error.message}`);
    }
  }

  async json(method, path, expected, options) {
    const answer = await this.send(method, path, options);
    if (!answer.ok) return answer;
    let value = null;
    try {
      value = answer.data.length === 0 ? null : JSON.parse(answer.data.toString('utf8'));
    } catch {
      return failure(answer.status, 'sync_unreadable');
    }
    if (answer.status !== expected) return failure(answer.status, value?.code ?? 'sync_refused');
    return { ok: true, value };
  }

  async pair(code) {
    const answer = await this.json('POST', 'v1/devices/pair', 200, { body: { code } });
    if (answer.ok) this.token = answer.value.token;
    return answer;
  }

  identity() {
    return this.json('GET', 'v1/library', 200);
  }

  snapshotPage(after, at) {
    const query = after === undefined ? undefined : { after, at };
    return this.json('GET', 'v1/sync/workspace', 200, { query });
  }

  changes(epoch, after) {
    return this.json('GET', 'v1/sync/changes', 200, { query: { sync_epoch: epoch, after, snapshot_markers: 'true' } });
  }

  commit(epoch, clientSeq, opId, changes) {
    const command = { changes: changes.map(({ after, before, key }) => ({ after, before, key })), type: 'workspace_commit' };
    return this.json('POST', 'v1/sync/commands', 200, {
      body: { commands: [{ client_seq: clientSeq, command, op_id: opId }], sync_epoch: epoch },
    });
  }

  /** true when the server holds the original, false when it does not. */
  async holdsMedia(hash) {
    const answer = await this.send('HEAD', `v1/media/${hash}`);
    if (!answer.ok) return answer;
    if (answer.status === 200) return { ok: true, held: true };
    if (answer.status === 404) return { ok: true, held: false };
    return failure(answer.status, 'sync_media_refused');
  }

  async putMedia(hash, bytes) {
    const answer = await this.send('PUT', `v1/media/${hash}`, { bytes });
    if (!answer.ok) return answer;
    return answer.status === 204 ? { ok: true } : failure(answer.status, 'sync_media_refused');
  }

  /** The original's bytes, or null when the server does not hold it. */
  async media(hash) {
    const answer = await this.send('GET', `v1/media/${hash}`);
    if (!answer.ok) return answer;
    if (answer.status === 404) return { ok: true, bytes: null };
    return answer.status === 200 ? { ok: true, bytes: answer.data } : failure(answer.status, 'sync_media_refused');
  }

  /** A fresh pairing code from the test server's control endpoint. */
  testPairingCode() {
    return this.json('POST', 'test/pairing-code', 200, { body: {} });
  }

  /** The code no longer pairs, and the device it paired no longer syncs. */
  async testRevokePairing(code) {
    const answer = await this.send('POST', 'test/revoke-pairing', { body: { code } });
    if (!answer.ok) return answer;
    return answer.status === 204 ? { ok: true } : failure(answer.status, 'sync_refused');
  }

  testLibrary() {
    return this.json('GET', 'test/library', 200);
  }
}
