// The only way a page reaches native code: the window shell injects
// `__mivoraBridge` (and the `__MIVORA_DESKTOP__` marker) before the page's own
// scripts run. Native failures arrive as plain strings and are passed on as
// they are; failures raised inside the page are Error objects, which is how
// the two are told apart when they are shown.

export type CallArguments = Readonly<Record<string, unknown>> | ArrayBuffer;

export interface CallOptions {
  readonly headers?: Readonly<Record<string, string>>;
}

/** What a native event handler receives; handlers read only `payload`. */
export interface NativeEvent {
  readonly event: string;
  readonly id: number;
  readonly payload: unknown;
}

export type EventHandler = (event: NativeEvent) => void;
export type Unsubscribe = () => Promise<void>;

interface DesktopBridge {
  invoke(command: string, args: unknown, options: { headers: Record<string, string> }): Promise<unknown>;
  transformCallback(callback: EventHandler): number;
  unregisterCallback?(callbackId: number): void;
}

declare global {
  interface Window {
    __MIVORA_DESKTOP__?: unknown;
    __mivoraBridge?: DesktopBridge;
  }
}

const kMissingBridgeText = 'the window shell is unavailable';
const kListenCommand = 'plugin:event|listen';
const kUnlistenCommand = 'plugin:event|unlisten';
const kLeadingErrorWord = /^error:\s*/i;

// Read once: the marker never changes for the life of a page.
const desktopShell = typeof window !== 'undefined' && Boolean(window.__MIVORA_DESKTOP__);

export function isDesktopShell(): boolean {
  return desktopShell;
}

function desktopBridge(): DesktopBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__mivoraBridge;
}

/**
 * Sends one named command. Resolves with the parsed JSON answer, or an
 * ArrayBuffer for a raw-byte answer; rejects with the native failure text.
 * The answer type is the caller's claim about the command, not a check.
 */
export function invokeCommand<Answer = unknown>(
  command: string,
  args: CallArguments = {},
  options: CallOptions = {},
): Promise<Answer> {
  const bridge = desktopBridge();
  if (!bridge) return Promise.reject(new Error(kMissingBridgeText));
  const headers = { ...options.headers };
  return new Promise<unknown>((resolve) => resolve(bridge.invoke(command, args, { headers }))) as Promise<Answer>;
}

/**
 * Subscribes to a native event for events sent to every page and those
 * addressed to the main window. Resolves with the function that ends the
 * subscription; rejects when the window shell refuses it.
 */
export async function listenEvent(event: string, handler: EventHandler): Promise<Unsubscribe> {
  const bridge = desktopBridge();
  if (!bridge) throw new Error(kMissingBridgeText);
  let subscribed = true;
  const callbackId = bridge.transformCallback((message) => {
    if (subscribed) handler(message);
  });
  let eventId: number;
  try {
    eventId = await invokeCommand<number>(kListenCommand, { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (failure) {
    bridge.unregisterCallback?.(callbackId);
    throw failure;
  }
  return async () => {
    subscribed = false;
    bridge.unregisterCallback?.(callbackId);
    await invokeCommand(kUnlistenCommand, { event, eventId });
  };
}

const kStreamedMediaTypes: ReadonlySet<string> = new Set(['audio/wav', 'audio/mp4', 'video/mp4', 'video/quicktime']);

// The program streams these originals from a loopback HTTP origin whose port
// and token the page learns from native code; the media library's front end
// supplies that origin. Until it does there is no streaming URL, and callers
// read the original's bytes with `read_original`.
let mediaStreamBase: string | undefined;

/** Where streamed originals live: the address an original's hash follows. */
export function setMediaStreamBase(base: string): void {
  mediaStreamBase = base;
}

function streamedMediaUrl(hash: string): string | undefined {
  return mediaStreamBase === undefined ? undefined : mediaStreamBase + hash;
}

/** A URL the page's media elements can stream, or undefined when the caller
 * must read the original's bytes instead. */
export function mediaUrl(hash: string, mime: string): string | undefined {
  if (!desktopShell || !kStreamedMediaTypes.has(mime)) return undefined;
  return streamedMediaUrl(hash);
}

function textOf(reason: unknown): string {
  try {
    return String(reason);
  } catch {
    return Object.prototype.toString.call(reason);
  }
}

/** A rejection as the media and transcription views show it: without a
 * leading "Error:". */
export function failureText(reason: unknown): string {
  return textOf(reason).replace(kLeadingErrorWord, '').trim();
}

/** A rejection as the application frame shows it: a native failure exactly as
 * sent, a failure raised inside the page as "Error: " and its message. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return `Error: ${reason.message}`;
  return textOf(reason);
}
