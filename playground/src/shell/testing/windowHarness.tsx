// Test support: the workspace window, freshly imported over a bridge double
// that answers the calls the window makes all along, opened on a document.

import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { vi } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import { installDialogSupport } from '../controls/testSupport';
import { readPageOptions } from '../runMode';
import { installBridgeDouble, settle, type BridgeDouble } from './bridgeDouble';
import { loadOnDemandModules } from './onDemandModules';

export interface WindowHarness {
  readonly double: BridgeDouble;
  readonly app: typeof import('../frame/App');
}

/** A fresh window module: the double is installed first, since the desktop marker is read as the module loads. */
export async function startWindow(): Promise<WindowHarness> {
  vi.resetModules();
  installDialogSupport();
  const double = installBridgeDouble();
  double.handle('check_for_updates_on_launch', () => null);
  // The window polls the speech model and the transcription jobs all along.
  double.handle('transcription_model', () => ({ installed: false, name: 'Model', downloading: false, received: 0, bytes: 1 }));
  double.handle('transcription_jobs', () => []);
  let revision = 0;
  double.handle('save_workspace', () => (revision += 1));
  const app = await import('../frame/App');
  await loadOnDemandModules();
  return { double, app };
}

/** Draws the desktop window on `initial` and opens its only card as a user does: select it, then "Open" in the selection toolbar. */
export async function openOnlyCard({ app }: WindowHarness, initial: WorkspaceDocument): Promise<void> {
  await act(async () => {
    render(<app.App mode="desktop" options={readPageOptions('')} initial={initial} />);
  });
  await act(settle);
  await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
  await act(async () => fireEvent.click(within(screen.getByRole('region', { name: 'Selection inspector' })).getByRole('button', { name: 'Open' })));
  await act(settle);
}
