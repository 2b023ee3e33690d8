// The library as the paired device last saw it: a full snapshot kept up to
// date from the change feed, and commits of entity changes. Every operation
// runs after the one before it, so a refresh never interleaves with a commit.

import { randomUUID } from 'node:crypto';

const kSnapshotAttempts = 3;
const kCommitAttempts = 3;

/** Compares entity keys by their UTF-8 bytes, the order the sync server pages in. */
export function compareKeys(left, right) {
  return Buffer.compare(Buffer.from(left, 'utf8'), Buffer.from(right, 'utf8'));
}

export class LibraryMirror {
  constructor(client) {
    this.client = client;
    this.id = '';
    this.title = '';
    this.epoch = 0;
    this.seq = 0;
    this.clientSeq = 0;
    this.entities = new Map();
    this.sortedKeys = null;
    this.queue = Promise.resolve();
  }

  /** Runs `operation` after every operation queued before it. */
  serialize(operation) {
    const result = this.queue.then(operation);
    this.queue = result.catch(() => undefined);
    return result;
  }

  start() {
    return this.serialize(() => this.readIdentityAndSnapshot());
  }

  async readIdentityAndSnapshot() {
    const identity = await this.client.identity();
    if (!identity.ok) return identity;
    this.id = identity.value.id;
    this.title = identity.value.title;
    this.epoch = identity.value.sync_epoch;
    this.clientSeq = Math.max(this.clientSeq, identity.value.last_client_seq);
    return this.takeSnapshot();
  }

  async takeSnapshot() {
    let answer;
    for (let attempt = 0; attempt < kSnapshotAttempts; attempt += 1) {
      answer = await this.readSnapshotPages();
      if (answer.ok || answer.status !== 409) break;
    }
    if (!answer.ok) return answer;
    this.entities = answer.entities;
    this.seq = answer.seq;
    this.sortedKeys = null;
    return { ok: true };
  }

  async readSnapshotPages() {
    const entities = new Map();
    let after;
    let at;
    for (;;) {
      const page = await this.client.snapshotPage(after, at);
      if (!page.ok) return page;
      if (page.value.sync_epoch !== this.epoch) return { ok: false, status: 409, code: 'epoch_changed' };
      for (const [key, value] of Object.entries(page.value.entities)) entities.set(key, value);
      at = page.value.server_seq;
      after = page.value.next_after ?? undefined;
      if (after === undefined) return { ok: true, entities, seq: at };
    }
  }

  /** Brings the mirror up to the library's latest event. */
  refresh() {
    return this.serialize(() => this.followFeed());
  }

  async followFeed() {
    for (;;) {
      const feed = await this.client.changes(this.epoch, this.seq);
      if (!feed.ok) return feed.status === 409 ? this.readIdentityAndSnapshot() : feed;
      const events = [...feed.value.changes].sort((left, right) => left.server_seq - right.server_seq);
      if (events.some((event) => event.workspace_snapshot === true)) return this.takeSnapshot();
      for (const event of events) this.applyEvent(event);
      this.seq = Math.max(this.seq, feed.value.next_after);
      if (!feed.value.more) return { ok: true };
    }
  }

  applyEvent(event) {
    for (const change of event.workspace ?? []) {
      if (change.after === null || change.after === undefined) this.entities.delete(change.key);
      else this.entities.set(change.key, change.after);
    }
    this.sortedKeys = null;
  }

  /** The entity keys in the order snapshot pages list them. */
  keys() {
    this.sortedKeys ??= [...this.entities.keys()].sort(compareKeys);
    return this.sortedKeys;
  }

  /**
   * Commits what `build` makes of the current entities: it answers
   * { changes: [{ key, before, after }] } or a refusal { ok: false, ... }.
   * A conflict with another device's edit is built and sent again.
   */
  commit(build) {
    return this.serialize(async () => {
      for (let attempt = 0; attempt < kCommitAttempts; attempt += 1) {
        const caughtUp = await this.followFeed();
        if (!caughtUp.ok) return caughtUp;
        const built = build(this);
        if (built.ok === false) return built;
        if (built.changes.length === 0) return { ok: true };
        this.clientSeq += 1;
        const answer = await this.client.commit(this.epoch, this.clientSeq, randomUUID(), built.changes);
        if (!answer.ok) return answer;
        const receipt = answer.value.results?.[0];
        if (receipt?.status === 'accepted') return this.followFeed();
        if (receipt?.status !== 'conflict') return { ok: false, status: 502, code: 'sync_rejected' };
      }
      return { ok: false, status: 409, code: 'sync_conflict' };
    });
  }
}
