import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installCanvasStubs } from '../../canvas/testing/jsdomStubs';
import type { WorkspaceDocument } from '../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { installDialogSupport } from '../controls/testSupport';
import { readPageOptions } from '../runMode';
import { App } from './App';

// The notices are drawn once in every render of the window and by nothing
// else, so their renders count the window's.
const frame = vi.hoisted(() => ({ renders: 0 }));
vi.mock('./Notices', async (importOriginal) => {
  const real = await importOriginal<typeof import('./Notices')>();
  return {
    ...real,
    Notices: (props: Parameters<typeof real.Notices>[0]) => {
      frame.renders += 1;
      return <real.Notices {...props} />;
    },
  };
});

vi.setConfig({ testTimeout: 60_000 });
// Bounds a canvas, camera save or zoom step that never comes; they come well before on any machine.
const SAVE_LIMIT_MS = 20_000;

beforeAll(() => {
  installCanvasStubs();
  installDialogSupport();
});
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

const study: WorkspaceDocument = {
  ...buildDocument({
    boardTitle: 'Field notes',
    objects: byId(buildMaterial('note', 'n1', { body: 'first thought' })),
    placements: [buildPlacement('p-n1', 'n1', { x: 40, y: 40 })],
  }),
  boardTrail: ['root'],
  boardViews: { root: { x: 0, y: 0, zoom: 1 } },
};

function storedCamera(): unknown {
  const stored = JSON.parse(window.localStorage.getItem('mivora-board-study-v2') ?? '{}') as WorkspaceDocument;
  return stored.boardViews?.root;
}

function blankCanvas(): HTMLElement | null {
  return document.querySelector<HTMLElement>('.react-flow__pane') ?? document.querySelector<HTMLElement>('[data-engine]');
}

/** The board canvas loads apart from the window, on the first board shown. */
async function shownCanvas(): Promise<HTMLElement> {
  await waitFor(() => expect(blankCanvas()).not.toBeNull(), { timeout: SAVE_LIMIT_MS });
  return blankCanvas() as HTMLElement;
}

describe.each(['', '?engine=dom'])('camera steps in the window (query "%s")', (query) => {
  it('redraw nothing of the window while the board pans, and the camera is still remembered and saved', async () => {
    await act(async () => {
      render(<App mode="browser-only" options={readPageOptions(query)} initial={study} />);
    });
    const canvas = await shownCanvas();
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    const before = frame.renders;
    expect(before).toBeGreaterThan(0);
    for (let step = 1; step <= 5; step += 1) fireEvent.wheel(canvas, { deltaX: 0, deltaY: 10 });
    expect(frame.renders).toBe(before);
    await waitFor(() => expect(storedCamera()).toEqual({ x: 0, y: -50, zoom: 1 }), { timeout: SAVE_LIMIT_MS });
  });

  it('still shows a zoom step in the zoom readout, which follows the camera on its own', async () => {
    await act(async () => {
      render(<App mode="browser-only" options={readPageOptions(query)} initial={study} />);
    });
    fireEvent.click(await screen.findByRole('button', { name: /Zoom in/ }, { timeout: SAVE_LIMIT_MS }));
    await waitFor(() => expect(document.querySelector('.zoom-controls-value')?.textContent).toBe('120%'), {
      timeout: SAVE_LIMIT_MS,
    });
  });
});
