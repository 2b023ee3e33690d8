import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { installDialogSupport } from '../controls/testSupport';
import { readPageOptions } from '../runMode';
import { installBridgeDouble, settle, type BridgeDouble } from '../testing/bridgeDouble';
import { loadOnDemandModules } from '../testing/onDemandModules';

type AppModule = typeof import('./App');

let double: BridgeDouble;
let app: AppModule;

// A fresh module graph imports slowly on a loaded machine; the limit only bounds a hung import.
const IMPORT_LIMIT_MS = 120_000;
vi.setConfig({ testTimeout: 60_000 });

beforeEach(async () => {
  vi.resetModules();
  installDialogSupport();
  double = installBridgeDouble();
  double.handle('check_for_updates_on_launch', () => null);
  let revision = 0;
  double.handle('save_workspace', () => {
    revision += 1;
    return revision;
  });
  app = await import('./App');
  await loadOnDemandModules();
}, IMPORT_LIMIT_MS);

afterEach(() => {
  cleanup();
  double.uninstall();
  window.localStorage.clear();
});

const fieldNotes = buildDocument({
  boardTitle: 'Field notes',
  objects: byId(buildMaterial('note', 'n1', { body: 'first thought' })),
  placements: [buildPlacement('p-n1', 'n1')],
});

async function click(name: string | RegExp) {
  await act(async () => fireEvent.click(screen.getByRole('button', { name })));
  await act(settle);
}

function appearancePopover(): HTMLElement | null {
  return screen.queryByRole('dialog', { name: 'Board appearance' });
}

describe('board appearance popover', () => {
  it('belongs to the board it was opened on: leaving the board closes it, coming back does not bring it back', async () => {
    await act(async () => {
      render(<app.App mode="desktop" options={readPageOptions('')} initial={fieldNotes} />);
    });
    await act(settle);
    expect(screen.getByRole('textbox', { name: 'Board name' })).toHaveProperty('value', 'Field notes');
    fireEvent.click(screen.getByRole('button', { name: 'More board options' }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Board appearance…' })));
    await act(settle);
    expect(appearancePopover()).not.toBeNull();

    await click('Boards');
    await click(/Field notes/);
    expect(screen.getByRole('textbox', { name: 'Board name' })).toHaveProperty('value', 'Field notes');
    expect(appearancePopover()).toBeNull();
  });
});
