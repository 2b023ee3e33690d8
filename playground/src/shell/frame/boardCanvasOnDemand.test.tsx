// The window opened straight onto a board while the board canvas's module is
// held back, as on a slow start: the keys pressed meanwhile act once the
// canvas comes, each once.

import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { ROOT_BOARD_ID } from '../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { installDialogSupport } from '../controls/testSupport';
import { VIEW_LOADING } from '../lazyView';
import { readPageOptions } from '../runMode';
import { installBridgeDouble, settle, type BridgeDouble } from '../testing/bridgeDouble';

// Held back until the test lets it come, as a slow load would be; one window
// per file, since the window keeps the module once it has loaded it.
const canvasModule = vi.hoisted(() => {
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => {
    release = resolve;
  });
  return { held, release: () => release() };
});

vi.mock('./BoardCanvasSeam', async (importOriginal) => {
  await canvasModule.held;
  return importOriginal();
});

// A fresh module graph imports slowly on a loaded machine; the limits only bound a hung import or test.
const IMPORT_LIMIT_MS = 120_000;
const CANVAS_LIMIT_MS = 60_000;
vi.setConfig({ testTimeout: 120_000 });

let double: BridgeDouble;
let app: typeof import('./App');

beforeAll(async () => {
  installDialogSupport();
  double = installBridgeDouble();
  double.handle('check_for_updates_on_launch', () => null);
  double.handle('transcription_model', () => ({ installed: false, name: 'Model', downloading: false, received: 0, bytes: 1 }));
  double.handle('transcription_jobs', () => []);
  let revision = 0;
  double.handle('save_workspace', () => (revision += 1));
  app = await import('./App');
}, IMPORT_LIMIT_MS);

afterAll(() => {
  canvasModule.release();
  cleanup();
  double.uninstall();
  window.localStorage.clear();
});

const harbour = buildDocument({
  boardTitle: 'Harbour survey',
  objects: byId(buildMaterial('note', 'buoy', { body: 'Red can at the mouth' })),
  placements: [buildPlacement('p-buoy', 'buoy')],
  boardViews: { [ROOT_BOARD_ID]: { x: 0, y: 0, zoom: 1 } },
});

function cardCount(): number {
  return document.querySelectorAll('[data-placement]').length;
}

describe('board keys pressed while the board canvas loads', () => {
  it('act once the canvas comes, each once: N makes one note and + zooms in one step', async () => {
    await act(async () => {
      render(<app.App mode="desktop" options={readPageOptions('')} initial={harbour} />);
    });
    await act(settle);
    expect(screen.getByRole('status', { name: VIEW_LOADING, hidden: true }).classList).toContain('view-loading');
    expect(document.querySelector('.board-canvas')).toBeNull();

    fireEvent.keyDown(document.body, { key: 'n', code: 'KeyN' });
    fireEvent.keyDown(document.body, { key: '+', code: 'Equal' });
    await act(async () => canvasModule.release());
    await waitFor(() => expect(cardCount()).toBeGreaterThan(0), { timeout: CANVAS_LIMIT_MS });
    await act(settle);

    expect(cardCount()).toBe(2);
    expect(document.querySelector('.zoom-controls-value')?.textContent).toBe('120%');
  });
});
