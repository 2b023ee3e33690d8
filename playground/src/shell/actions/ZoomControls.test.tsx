import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { createCameraStore } from '../../board/cameraStore';
import { ZoomControls } from './ZoomControls';

afterEach(cleanup);

describe('the zoom readout during camera steps', () => {
  it.each([
    ['a pan', { x: 40, y: -12, zoom: 0.78 }, '78%', 0],
    ['a zoom step inside one whole percent', { x: 0, y: 0, zoom: 0.7849 }, '78%', 0],
    ['a zoom step to the next percent', { x: 0, y: 0, zoom: 0.786 }, '79%', 1],
  ])('after %s it shows the rounded percentage, redrawn only when that changes', (_step, view, label, redraws) => {
    const camera = createCameraStore({ x: 0, y: 0, zoom: 0.78 });
    let commits = 0;
    render(
      <Profiler id="zoom-controls" onRender={() => (commits += 1)}>
        <ZoomControls camera={camera} onZoom={() => undefined} onFit={() => undefined} />
      </Profiler>,
    );
    commits = 0;
    act(() => camera.set(view));
    expect(screen.getByRole('status').textContent).toBe(label);
    expect(commits).toBe(redraws);
  });
});
