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
