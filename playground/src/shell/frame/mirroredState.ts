import { useCallback, useRef, useState, type RefObject } from 'react';

/**
 * State whose latest value is also readable at once, for code that runs
 * after an await and must not act on the value of an older render.
 */
export function useMirroredState<Value>(initial: Value | (() => Value)): [Value, (next: Value) => void, RefObject<Value>] {
  const [value, setValue] = useState(initial);
  const mirror = useRef(value);
  const set = useCallback((next: Value) => {
    mirror.current = next;
    setValue(() => next);
  }, []);
  return [value, set, mirror];
}
