// The computers paired through the web edition, as its devices dialog lists them.
// Each remembers the pairing code it was given: revoking it tells the sync
// server to refuse that code and the device it paired, so a revoked computer can
// no longer sync.

import { randomUUID } from 'node:crypto';

export class Devices {
  /** `revokePairing(code)` ends the code's device on the sync server: { ok } or a refusal. */
  constructor(revokePairing) {
    this.revokePairing = revokePairing;
    this.devices = [];
  }

  /** `code` is the pairing code the device was given, or null for one listed by a test only. */
  add(label, { lastSeen = null, code = null } = {}) {
    const device = { id: randomUUID(), label, active: true, lastSeen, code };
    this.devices.push(device);
    return device;
  }

  /** { ok: true }, { ok: false, status: 404 } for no such device, or the sync server's refusal. */
  async revoke(id) {
    const device = this.devices.find((candidate) => candidate.id === id);
    if (device === undefined) return { ok: false, status: 404, code: 'not_found' };
    return this.end(device);
  }

  async end(device) {
    if (device.code !== null) {
      const ended = await this.revokePairing(device.code);
      if (!ended.ok) return ended;
    }
    device.active = false;
    return { ok: true };
  }

  /** Ends every device; the first refusal, or { ok: true }. */
  async revokeAll() {
    for (const device of this.devices) {
      if (!device.active) continue;
      const ended = await this.end(device);
      if (!ended.ok) return ended;
    }
    return { ok: true };
  }

  list() {
    return this.devices.map(({ id, label, active, lastSeen }) => (lastSeen === null ? { id, label, active } : { id, label, active, last_seen: lastSeen }));
  }
}
