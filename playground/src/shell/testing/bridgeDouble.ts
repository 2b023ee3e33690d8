// A stand-in for the window shell's injected bridge that speaks its wire
// format: arguments leave as JSON text or raw bytes, answers come back parsed
// from JSON or as an ArrayBuffer, failures reject with a string, and events
// reach callbacks as {event, id, payload}. Install it before the module under
// test is imported, since the desktop marker is read at module load.

type CallHeaders = Readonly<Record<string, string>>;

/** A handler answers with a value or bytes; throwing (a string) is a native failure. */
export type CommandHandler = (args: unknown, headers: CallHeaders) => unknown;

export interface RecordedCall {
  readonly command: string;
  /** The arguments as native code receives them: parsed JSON, or an ArrayBuffer. */
  readonly args: unknown;
  readonly headers: CallHeaders;
}

export interface BridgeDouble {
  handle(command: string, handler: CommandHandler): void;
  readonly calls: readonly RecordedCall[];
  callsTo(command: string): RecordedCall[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

interface Listener {
  readonly event: string;
  readonly callbackId: number;
}

function isBytes(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
}

function copyBytes(value: ArrayBuffer | ArrayBufferView): ArrayBuffer {
  const view = value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return view.slice().buffer;
}

function overTheWire(value: unknown): unknown {
  if (isBytes(value)) return copyBytes(value);
  return JSON.parse(JSON.stringify(value ?? null)) as unknown;
}

function failureString(failure: unknown): string {
  return typeof failure === 'string' ? failure : String(failure);
}

function objectArgs(args: unknown): Record<string, unknown> {
  return typeof args === 'object' && args !== null ? (args as Record<string, unknown>) : {};
}

export function installBridgeDouble(): BridgeDouble {
  const handlers = new Map<string, CommandHandler>();
  const callbacks = new Map<number, (event: unknown) => void>();
  const listeners = new Map<number, Listener>();
  const calls: RecordedCall[] = [];
  let nextCallbackId = 1;
  let nextEventId = 1;

  handlers.set('plugin:event|listen', (args) => {
    const { event, handler } = objectArgs(args);
    const eventId = nextEventId++;
    listeners.set(eventId, { event: String(event), callbackId: Number(handler) });
    return eventId;
  });
  handlers.set('plugin:event|unlisten', (args) => {
    listeners.delete(Number(objectArgs(args).eventId));
    return null;
  });

  const bridge = {
    async invoke(command: string, args: unknown = {}, options: { headers?: CallHeaders } = {}): Promise<unknown> {
      const sent = overTheWire(args);
      const headers = { ...options.headers };
      calls.push({ command, args: sent, headers });
      const handler = handlers.get(command);
      if (!handler) throw `command ${command} not found`;
      try {
        return overTheWire(await handler(sent, headers));
      } catch (failure) {
        throw failureString(failure);
      }
    },
    transformCallback(callback: (event: unknown) => void): number {
      const callbackId = nextCallbackId++;
      callbacks.set(callbackId, callback);
      return callbackId;
    },
    unregisterCallback(callbackId: number): void {
      callbacks.delete(callbackId);
    },
  };

  Object.defineProperty(window, '__mivoraBridge', { value: bridge, configurable: true });
  Object.defineProperty(window, '__MIVORA_DESKTOP__', { value: true, configurable: true });

  return {
    handle: (command, handler) => handlers.set(command, handler),
    calls,
    callsTo: (command) => calls.filter((call) => call.command === command),
    emit(event, payload) {
      for (const [eventId, listener] of listeners) {
        if (listener.event !== event) continue;
        callbacks.get(listener.callbackId)?.(overTheWire({ event, id: eventId, payload }));
      }
    },
    listenerCount: (event) => [...listeners.values()].filter((listener) => listener.event === event).length,
    uninstall() {
      delete (window as { __mivoraBridge?: unknown }).__mivoraBridge;
      delete (window as { __MIVORA_DESKTOP__?: unknown }).__MIVORA_DESKTOP__;
    },
  };
}

export interface Deferred<Value> {
  readonly promise: Promise<Value>;
  resolve(value: Value): void;
  reject(reason: unknown): void;
}

/** A promise settled by the test, for answers that must arrive at a chosen moment. */
export function deferred<Value>(): Deferred<Value> {
  let resolve!: (value: Value) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<Value>((resolvePromise, rejectPromise) => {
    resolve = resolvePromise;
    reject = rejectPromise;
  });
  return { promise, resolve, reject };
}

/** Lets every already-settled promise callback run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
