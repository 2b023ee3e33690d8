// The Macs paired through the web edition, as its devices dialog lists them.

import { randomUUID } from 'node:crypto';

export class Devices {
  constructor() {
    this.devices = [];
  }

  add(label, lastSeen = null) {
    const device = { id: randomUUID(), label, active: true, lastSeen };
    this.devices.push(device);
    return device;
  }

  /** false when there is no such device. */
  revoke(id) {
    const device = this.devices.find((candidate) => candidate.id === id);
    if (device === undefined) return false;
    device.active = false;
    return true;
  }

  revokeAll() {
    for (const device of this.devices) device.active = false;
  }

  list() {
    return this.devices.map(({ id, label, active, lastSeen }) => (lastSeen === null ? { id, label, active } : { id, label, active, last_seen: lastSeen }));
  }
}
