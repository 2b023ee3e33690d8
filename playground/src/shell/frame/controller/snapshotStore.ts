// The shape every controller of the workspace window shares: a snapshot the
// window draws, replaced whole at each change, and the listeners told of it.

export class SnapshotStore<Snapshot extends object> {
  private current: Snapshot;
  private readonly listeners = new Set<() => void>();

  constructor(initial: Snapshot) {
    this.current = initial;
  }

  snapshot = (): Snapshot => this.current;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** A change that sets every value to what it holds already draws nothing. */
  protected update(change: Partial<Snapshot>): void {
    const current = this.current as unknown as Record<string, unknown>;
    if (Object.entries(change).every(([key, value]) => Object.is(current[key], value))) return;
    this.current = { ...this.current, ...change };
    for (const listener of this.listeners) listener();
  }
}
