import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildDocument, buildPlacement } from '../model/testing';
import type { OpenedWorkspace } from './DesktopWorkspace';
import { readPageOptions, type RunMode } from './runMode';
import { installBridgeDouble, type BridgeDouble } from './testing/bridgeDouble';

type StudioModules = typeof import('./studioView') & typeof import('./DesktopWorkspace');

let double: BridgeDouble | undefined;

// Each test imports the page's whole module graph afresh, which is slow on a
// loaded machine; this limit only bounds a hung test.
vi.setConfig({ testTimeout: 60_000 });

async function studioModules(withShell: boolean): Promise<StudioModules> {
  vi.resetModules();
  if (withShell) double = installBridgeDouble();
  return { ...(await import('./studioView')), ...(await import('./DesktopWorkspace')) };
}

// Bounds a view's load that never ends; on a loaded machine a first import takes seconds.
const VIEW_LOAD_LIMIT_MS = 60_000;

afterEach(() => {
  cleanup();
  double?.uninstall();
  double = undefined;
  window.localStorage.clear();
  document.documentElement.className = '';
});

const demoBoard = buildDocument({ boardTitle: 'Demo board', placements: [buildPlacement('p1', 'm1')] });

async function renderStudio(mode: RunMode, openWorkspace: () => Promise<OpenedWorkspace>, withShell = mode === 'desktop') {
  const { studioView } = await studioModules(withShell);
  const options = readPageOptions('');
  await act(async () => {
    render(<>{studioView({ mode, options, demoBoard, openWorkspace })}</>);
  });
}

describe('desktop start', () => {
  it('shows the opening screen while the workspace loads', async () => {
    await renderStudio('desktop', () => new Promise(() => undefined));
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('Opening workspace…');
    expect(status.closest('main')?.className).toBe('workspace-loading workspace-opening');
    expect(screen.getByText('Dovanel')).toBeTruthy();
  });

  it('opens the loaded workspace with its saved undo states handed over apart', async () => {
    const { openStoredWorkspace } = await studioModules(true);
    const past = [buildDocument({ boardTitle: 'Before' })];
    double?.handle('load_workspace', () => ({
      revision: 3,
      document: buildDocument({ boardTitle: 'Field notes', localHistory: { past, future: [] } }),
    }));
    const opened = await openStoredWorkspace();
    expect(opened.initial).not.toHaveProperty('localHistory');
    expect(opened.undoHistory).toEqual({ past, future: [] });

    double?.handle('save_workspace', () => 4);
    await renderStudio('desktop', () => Promise.resolve(opened));
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Board name' }).value).toBe('Field notes');
    // The board's controls come with its canvas, which loads on the first board shown.
    expect(await screen.findByRole('button', { name: 'Undo' }, { timeout: VIEW_LOAD_LIMIT_MS })).toHaveProperty('disabled', false);
  });

  it('opens a first start on the boards overview of the new workspace', async () => {
    await renderStudio('desktop', () => Promise.resolve({ initial: buildDocument({ boardTitle: '' }) }));
    expect(screen.getByRole('heading').textContent).toBe('Boards');
    expect(screen.getByText('Create a board to start your studio.')).toBeTruthy();
  });

  it.each([
    ['a native failure as sent', 'the local database is unavailable', 'the local database is unavailable'],
    ['a page failure after "Error: "', new Error('the window shell is unavailable'), 'Error: the window shell is unavailable'],
  ])('shows the error screen with %s', async (_, failure, shown) => {
    await renderStudio('desktop', () => Promise.reject(failure));
    const alert = screen.getByRole('alert');
    expect(alert.tagName).toBe('MAIN');
    expect(alert.className).toBe('workspace-loading');
    expect(alert.querySelector('p')?.textContent).toBe(`Dovanel could not open the workspace. ${shown}`);
  });

  it('closes the window from the error screen and shows nothing when that fails', async () => {
    await renderStudio('desktop', () => Promise.reject('the local database is unavailable'));
    double?.handle('close_workspace', () => {
      throw 'Stop and save the recording before closing Mivora.';
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Close Dovanel' }));
    });
    expect(double?.callsTo('close_workspace')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).not.toMatch(/recording/);
  });
});

describe('closing before the frame is up', () => {
  it.each([
    ['while the workspace loads', () => new Promise<OpenedWorkspace>(() => undefined)],
    ['on the error screen', () => Promise.reject('the local database is unavailable')],
  ])('a close request closes the window %s', async (_, openWorkspace) => {
    await renderStudio('desktop', openWorkspace);
    double?.handle('close_workspace', () => null);
    await act(async () => double?.emit('workspace-close-requested', null));
    expect(double?.callsTo('close_workspace')).toHaveLength(1);
  });
});

describe('modes outside the window shell', () => {
  it('opens the stored browser study, never a blank page', async () => {
    window.localStorage.setItem('mivora-board-study-v2', JSON.stringify(buildDocument({ boardTitle: 'Stored study' })));
    await renderStudio('browser-only', () => Promise.reject(new Error('not in desktop mode')));
    expect(screen.getByRole('button', { name: 'Stored study' })).toBeTruthy();
  });

  it('opens the demo board when the browser holds nothing', async () => {
    await renderStudio('browser-only', () => Promise.reject(new Error('not in desktop mode')));
    expect(screen.getByRole('button', { name: 'Demo board' })).toBeTruthy();
  });

  it('scripts the benchmark through mivoraLab', async () => {
    await renderStudio('benchmark', () => Promise.reject(new Error('not in desktop mode')));
    const lab = window.mivoraLab;
    expect(lab?.getState()).toMatchObject({ doc: demoBoard, viewport: { x: 35, y: 55, zoom: 0.78 }, engine: 'flow' });
    expect(lab?.getState().doc).not.toBe(demoBoard);

    await act(async () => lab?.load(3));
    expect(window.mivoraLab?.getState().doc.placements).toHaveLength(3);
    expect(window.mivoraLab?.getState().viewport).toEqual({ x: 30, y: 30, zoom: 0.65 });

    const loaded = buildDocument({ boardTitle: 'Given dataset' });
    await act(async () => window.mivoraLab?.load(loaded));
    expect(window.mivoraLab?.getState().doc).toBe(loaded);
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Board name' }).value).toBe('Given dataset');

    cleanup();
    expect(window.mivoraLab).toBeUndefined();
  });

  it('has no mivoraLab outside the benchmark', async () => {
    await renderStudio('browser-only', () => Promise.reject(new Error('not in desktop mode')));
    expect(window.mivoraLab).toBeUndefined();
  });

  it('loads the web edition on its routes', async () => {
    const { preparePage } = await studioModules(false);
    preparePage('web-edition', document);
    expect(document.title).toBe('Dovanel');
    expect(document.documentElement.classList.contains('studio-document')).toBe(true);
    await renderStudio('web-edition', () => Promise.reject(new Error('not in desktop mode')));
    expect((await screen.findByRole('heading', { name: 'Mivora' }, { timeout: 60_000 })).closest('main')?.className).toBe('studio-start');
  });

  it('leaves the browser modes without the web edition class', async () => {
    const { preparePage } = await studioModules(false);
    preparePage('benchmark', document);
    expect(document.documentElement.classList.contains('studio-document')).toBe(false);
  });
});
