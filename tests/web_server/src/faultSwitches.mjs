// Faults a test switches on for the web interface: an error status with a
// code, a connection dropped before or after the request takes effect or
// part-way through its body (`after_bytes`), or an
// answer of the test's own making (any status and body, as a broken or
// hostile server might send), each for a number of matching requests; and
// "snapshot_changed" answers for snapshot pages.

const kKinds = new Set(['status', 'drop', 'reply']);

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
    const status = form.status ?? (kind === 'reply' ? 200 : 500);
    const lowest = kind === 'reply' ? 200 : 400;
    if (!Number.isInteger(status) || status < lowest || status > 599) return 'bad_status';
    if (kind === 'reply' && typeof form.body !== 'string') return 'bad_body';
    const afterBytes = form.after_bytes ?? null;
    if (afterBytes !== null && (kind !== 'drop' || !Number.isInteger(afterBytes) || afterBytes < 0)) return 'bad_after_bytes';
    this.faults.push({
      kind,
      method: typeof form.method === 'string' ? form.method.toUpperCase() : '',
      pathPrefix: typeof form.path_prefix === 'string' ? form.path_prefix : '',
      status,
      code: typeof form.code === 'string' ? form.code : 'unavailable',
      times,
      afterEffect: form.after_effect === true,
      afterBytes,
      body: kind === 'reply' ? form.body : '',
      contentType: typeof form.content_type === 'string' ? form.content_type : 'application/json',
    });
    return null;
  }

  /** The fault that hits this request once its body is read (path below "/v1/web/"), used up by one. */
  take(method, path) {
    return this.takeMatching(method, path, (fault) => fault.afterBytes === null);
  }

  /** The drop that cuts this request's body short, used up by one. */
  takeMidBody(method, path) {
    return this.takeMatching(method, path, (fault) => fault.afterBytes !== null);
  }

  takeMatching(method, path, wanted) {
    const index = this.faults.findIndex(
      (fault) => wanted(fault) && (fault.method === '' || fault.method === method) && path.startsWith(fault.pathPrefix),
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
