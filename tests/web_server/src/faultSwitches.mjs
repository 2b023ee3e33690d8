// Faults a test switches on for the web interface: an error status with a
// code, or a connection dropped before or after the request takes effect,
// each for a number of matching requests; and "snapshot_changed" answers
// for snapshot pages.

const kKinds = new Set(['status', 'drop']);

export class FaultSwitches {
  constructor() {
    this.faults = [];
    this.snapshotChanges = { times: 0, anyPage: false };
  }

  /** Adds a fault from its JSON form; answers an error code for a form it cannot read. */
  add(form) {
    const kind = form.kind ?? 'status';
    if (!kKinds.has(kind)) return 'unknown_fault';
    const times = form.times ?? 1;
    if (!Number.isInteger(times) || times < 1) return 'bad_times';
    const status = form.status ?? 500;
    if (!Number.isInteger(status) || status < 400 || status > 599) return 'bad_status';
    this.faults.push({
      kind,
      method: typeof form.method === 'string' ? form.method.toUpperCase() : '',
      pathPrefix: typeof form.path_prefix === 'string' ? form.path_prefix : '',
      status,
      code: typeof form.code === 'string' ? form.code : 'unavailable',
      times,
      afterEffect: form.after_effect === true,
    });
    return null;
  }

  /** The fault that hits this request (path below "/v1/web/"), used up by one. */
  take(method, path) {
    const index = this.faults.findIndex(
      (fault) => (fault.method === '' || fault.method === method) && path.startsWith(fault.pathPrefix),
    );
    if (index < 0) return undefined;
    const fault = this.faults[index];
    fault.times -= 1;
    if (fault.times === 0) this.faults.splice(index, 1);
    return fault;
  }

  requestSnapshotChanges(times, anyPage) {
    this.snapshotChanges = { times, anyPage };
  }

  /** Whether this snapshot page answers "snapshot_changed"; later pages only, unless asked for any. */
  takeSnapshotChange(laterPage) {
    if (this.snapshotChanges.times === 0 || (!laterPage && !this.snapshotChanges.anyPage)) return false;
    this.snapshotChanges.times -= 1;
    return true;
  }

  clear() {
    this.faults = [];
    this.snapshotChanges = { times: 0, anyPage: false };
  }
}
