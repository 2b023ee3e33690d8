// A stand-in for the native side of the background flows: it records each
// call in order, answers each command as the test set it up, holds an answer
// until the test releases it, and delivers events to whoever listens.

import type { Unsubscribe } from '../../../bridge';
import { deferred, settle as settleOnce, type Deferred } from '../../../testing/bridgeDouble';

export { deferred, type Deferred };

/** Lets every chain of promises and timers the flows start run to its end. */
export async function settle(rounds = 20): Promise<void> {
  for (let round = 0; round < rounds; round += 1) await settleOnce();
}

/** What a command answers: a function of its arguments, run on each call. */
export type Answer = (...args: never[]) => unknown;

export interface FakeBridge {
  /** Each call as "command" or "command detail", in the order they came. */
  readonly calls: string[];
  /** Each read, recorded the same way. */
  readonly reads: string[];
  /** The events with a live listener, and what each runs. */
  readonly handlers: Map<string, () => void>;
  /** Records a call and returns the command's answer; undefined for a command with none. */
  call<Result = unknown>(command: string, ...args: unknown[]): Promise<Result>;
  /**
   * Answers like call but is recorded apart: a read changes nothing, so the
   * calls keep to the order of the steps that do.
   */
  read<Result = unknown>(command: string, ...args: unknown[]): Promise<Result>;
  /** Records a call that waits for nothing, such as a page-side step. */
  note(command: string, detail?: string): void;
  /** Sets what the command answers from now on. */
  answer(command: string, answer: Answer): void;
  /** Sets the command to fail from now on with this reason. */
  refuse(command: string, reason: unknown): void;
  /** Holds the command's next answer until the test settles the returned handle. */
  hold<T = unknown>(command: string): Deferred<T>;
  listen(event: string, handler: () => void): Promise<Unsubscribe>;
  /** Makes every later subscription fail with this reason. */
  refuseListening(reason: unknown): void;
  /** Delivers the event to its listener, if it has one. */
  fire(event: string): void;
}

/** A list reads as its items joined by commas, so "ack a,b" names what was acknowledged. */
function detailOf(arg: unknown): string {
  return Array.isArray(arg) ? arg.join(',') : String(arg);
}

export function fakeBridge(answers: Readonly<Record<string, Answer>> = {}): FakeBridge {
  const calls: string[] = [];
  const reads: string[] = [];
  const handlers = new Map<string, () => void>();
  const answerOf = new Map<string, Answer>(Object.entries(answers));
  const held = new Map<string, Deferred<unknown>[]>();
  let listenRefusal: { readonly reason: unknown } | undefined;

  const entry = (command: string, detail?: string) => (detail === undefined ? command : `${command} ${detail}`);
  const note = (command: string, detail?: string) => {
    calls.push(entry(command, detail));
  };
  const detailsOf = (args: readonly unknown[]) => (args.length === 0 ? undefined : args.map(detailOf).join(' '));

  const answerTo = async <Result>(command: string, args: readonly unknown[]): Promise<Result> => {
    const waiting = held.get(command)?.shift();
    if (waiting !== undefined) return waiting.promise as Promise<Result>;
    const answer = answerOf.get(command) as ((...given: readonly unknown[]) => unknown) | undefined;
    return (await answer?.(...args)) as Result;
  };

  return {
    calls,
    reads,
    handlers,
    note,
    call<Result>(command: string, ...args: unknown[]): Promise<Result> {
      note(command, detailsOf(args));
      return answerTo<Result>(command, args);
    },
    read<Result>(command: string, ...args: unknown[]): Promise<Result> {
      reads.push(entry(command, detailsOf(args)));
      return answerTo<Result>(command, args);
    },
    answer(command, answer) {
      answerOf.set(command, answer);
    },
    refuse(command, reason) {
      answerOf.set(command, () => Promise.reject(reason));
    },
    hold<T>(command: string): Deferred<T> {
      const handle = deferred<T>();
      held.set(command, [...(held.get(command) ?? []), handle as Deferred<unknown>]);
      return handle;
    },
    async listen(event, handler) {
      if (listenRefusal !== undefined) throw listenRefusal.reason;
      handlers.set(event, handler);
      return async () => {
        handlers.delete(event);
      };
    },
    refuseListening(reason) {
      listenRefusal = { reason };
    },
    fire(event) {
      handlers.get(event)?.();
    },
  };
}
