// @vitest-environment node
import { afterEach, expect, it, vi } from 'vitest';
import { beginClosing, endClosing, isClosing, kClosingRefusalText, startNativeWork } from './closingGate';

afterEach(endClosing);

it('refuses new native work while closing and runs it again once the close failed', async () => {
  const task = vi.fn(async () => 'done');
  beginClosing();
  expect(isClosing()).toBe(true);
  await expect(startNativeWork(task)).rejects.toThrow(kClosingRefusalText);
  expect(task).not.toHaveBeenCalled();

  endClosing();
  await expect(startNativeWork(task)).resolves.toBe('done');
});

it('turns a task that throws before its first await into a rejection', async () => {
  await expect(
    startNativeWork(() => {
      throw new Error('no document');
    }),
  ).rejects.toThrow('no document');
});
