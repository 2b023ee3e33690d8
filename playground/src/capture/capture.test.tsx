import { act } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from '../shell/testing/bridgeDouble';

let double: BridgeDouble | undefined;
let root: HTMLElement;

beforeEach(() => {
  vi.resetModules();
  root = document.createElement('div');
  root.id = 'root';
  document.body.append(root);
});

afterEach(() => {
  double?.uninstall();
  double = undefined;
  root.remove();
});

async function loadCapturePage() {
  await act(async () => {
    await import('./capture');
  });
}

it('stays empty in an ordinary browser', async () => {
  await loadCapturePage();
  expect(root.childElementCount).toBe(0);
});

it('renders inside the window shell', async () => {
  double = installBridgeDouble();
  await loadCapturePage();
  expect(root.childElementCount).toBeGreaterThan(0);
});

async function renderWith(handlers: Record<string, (args: unknown) => unknown>) {
  double = installBridgeDouble();
  for (const [command, handler] of Object.entries(handlers)) double.handle(command, handler);
  await loadCapturePage();
  return double;
}

function noteField() {
  return root.querySelector('textarea') as HTMLTextAreaElement;
}

async function typeNote(text: string) {
  const { fireEvent } = await import('@testing-library/react');
  await act(async () => {
    fireEvent.change(noteField(), { target: { value: text } });
  });
}

async function press(key: string, init: KeyboardEventInit = {}) {
  const { fireEvent } = await import('@testing-library/react');
  await act(async () => {
    fireEvent.keyDown(noteField() ?? root.querySelector('main')!, { key, ...init });
  });
}

it('saves to the frozen board with one capture id, retrying with the same id', async () => {
  let fail = true;
  const bridge = await renderWith({
    quick_capture_target: () => ({ boardId: 'b1', name: 'Field notes', point: { x: 1, y: 2 } }),
    quick_capture_submit: () => {
      if (fail) {
        fail = false;
        throw 'this capture could not be saved';
      }
      return null;
    },
    quick_capture_close: () => null,
  });
  const { fireEvent } = await import('@testing-library/react');
  await typeNote('  ');
  expect(root.querySelector('button[type="submit"]')).toHaveProperty('disabled', true);
  await typeNote('A thought');
  await act(async () => {
    fireEvent.change(root.querySelector('select')!, { target: { value: 'board' } });
  });
  expect(root.querySelector('button[type="submit"]')?.textContent).toBe('Save to board');
  await press('Enter', { ctrlKey: true });
  expect(root.querySelector('[role="alert"]')?.textContent).toBe('this capture could not be saved');
  await press('Enter', { ctrlKey: true });
  const submits = bridge.callsTo('quick_capture_submit');
  expect(submits).toHaveLength(2);
  expect(submits[0]?.args).toEqual(submits[1]?.args);
  expect(submits[1]?.args).toMatchObject({
    body: 'A thought',
    details: { destination: { boardId: 'b1', name: 'Field notes', point: { x: 1, y: 2 } } },
  });
  expect(root.querySelector('[role="status"]')?.textContent).toBe(' Saved for Field notes');
});

it('without a target offers the Inbox, and Escape closes without saving', async () => {
  const bridge = await renderWith({ quick_capture_target: () => null, quick_capture_close: () => null });
  expect(root.querySelector('select')?.textContent).toBe('Inbox');
  expect(root.querySelector('button[type="submit"]')?.textContent).toBe('Save to Inbox');
  await typeNote('kept out');
  await press('Escape');
  expect(bridge.callsTo('quick_capture_submit')).toHaveLength(0);
  expect(bridge.callsTo('quick_capture_close')).toHaveLength(1);
});

it('shows why Open Inbox failed and stays open', async () => {
  const bridge = await renderWith({
    quick_capture_target: () => null,
    quick_capture_submit: () => null,
    quick_capture_open_inbox: () => {
      throw 'Workspace window is unavailable';
    },
    quick_capture_close: () => null,
  });
  const { fireEvent } = await import('@testing-library/react');
  await typeNote('note');
  await press('Enter', { ctrlKey: true });
  expect(root.querySelector('[role="status"]')?.textContent).toBe(' Saved to Inbox');
  const openInbox = [...root.querySelectorAll('button')].find((button) => button.textContent === 'Open Inbox')!;
  await act(async () => {
    fireEvent.click(openInbox);
  });
  expect(root.querySelector('[role="alert"]')?.textContent).toBe('Workspace window is unavailable');
  expect(bridge.callsTo('quick_capture_close')).toHaveLength(0);
});
