// The benchmark's scripting object drives the real page: the demo board, its
// generated datasets, and the canvas members of both engines.

import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { readPageOptions } from '../shell/runMode';
import { studioView } from '../shell/studioView';
import { loadOnDemandModules } from '../shell/testing/onDemandModules';
import { demoDocument } from '../store/demoBoard';
import { nextFrame } from './testing/canvasHarness';
import { installCanvasStubs } from './testing/jsdomStubs';

beforeAll(async () => {
  installCanvasStubs();
  await loadOnDemandModules();
});
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

async function openBenchmark(query: string) {
  const demoBoard = demoDocument();
  await act(async () => {
    render(
      <>
        {studioView({
          mode: 'benchmark',
          options: readPageOptions(query),
          demoBoard,
          openWorkspace: () => Promise.reject(new Error('not in desktop mode')),
        })}
      </>,
    );
  });
  await nextFrame();
  const lab = window.mivoraLab;
  if (lab === undefined) throw new Error('no mivoraLab in the benchmark');
  return lab;
}

function lab() {
  const current = window.mivoraLab;
  if (current === undefined) throw new Error('mivoraLab went away');
  return current;
}

describe.each([
  { engine: 'dom', query: '?bench&engine=dom' },
  { engine: 'flow', query: '?bench' },
])('mivoraLab with the $engine engine', ({ engine, query }) => {
  it('offers every member, on the demo board of 16 placements', async () => {
    await openBenchmark(query);
    expect(Object.keys(lab()).sort()).toEqual(['command', 'getState', 'load', 'mounted', 'select', 'setViewport']);
    expect(lab().getState().engine).toBe(engine);
    expect(lab().getState().doc.placements).toHaveLength(16);
  });

  it('loads 17 placements as the whole first copy and one card of the second', async () => {
    await openBenchmark(query);
    await act(async () => lab().load(17));
    const ids = lab().getState().doc.placements.map((placement) => placement.id);
    expect(ids).toHaveLength(17);
    expect(ids.filter((id) => id.endsWith('-0'))).toHaveLength(16);
    expect(ids[16]).toBe('p-question-1');
  });

  it('sets the camera, selects, applies commands and counts the drawn cards', async () => {
    await openBenchmark(query);
    act(() => lab().setViewport?.({ x: 12, y: -40, zoom: 0.5 }));
    expect(lab().getState().viewport).toEqual({ x: 12, y: -40, zoom: 0.5 });

    act(() => lab().select?.(['p-economics']));
    await nextFrame();
    expect(document.querySelector('[data-placement="p-economics"]')?.classList.contains('is-selected')).toBe(true);

    act(() => lab().command?.({ type: 'geometry', changes: { 'p-economics': { x: 700, y: 320 } } }));
    const moved = lab().getState().doc.placements.find((placement) => placement.id === 'p-economics');
    expect({ x: moved?.x, y: moved?.y }).toEqual({ x: 700, y: 320 });

    expect(lab().mounted?.()).toBe(document.querySelectorAll('[data-placement]').length);
    expect(lab().mounted?.()).toBeGreaterThan(0);
  });
});
