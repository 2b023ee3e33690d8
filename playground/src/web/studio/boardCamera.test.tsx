import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { installCanvasStubs } from '../../canvas/testing/jsdomStubs';
import { buildBoard, buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { ReadOnlyBoard } from './ReadOnlyBoard';
import { BoardCameras } from './boardCameras';

beforeAll(installCanvasStubs);

afterEach(() => {
  cleanup();
  window.sessionStorage.clear();
});

const document = buildDocument({
  objects: byId(buildMaterial('note', 'n1', { title: 'Tides' })),
  boards: { a: buildBoard({ boardTitle: 'Coast', placements: [buildPlacement('p1', 'n1', { x: 2000, y: 1500 })] }) },
});

function viewportTransform(container: HTMLElement): string {
  return (container.querySelector('.react-flow__viewport') as HTMLElement | null)?.style.transform ?? '';
}

function showBoard(cameras: BoardCameras) {
  const rested = vi.fn((view: { x: number; y: number; zoom: number }) => cameras.remember('a', view));
  const { container } = render(
    <ReadOnlyBoard document={document} boardId="a" camera={cameras.remembered('a')} onCameraRest={rested} mediaUrl={() => null} onOpenMaterial={() => undefined} onOpenBoard={() => undefined} />,
  );
  return { container, rested };
}

describe('board camera', () => {
  it('opens at the camera this tab stored for the board, as after a reload', () => {
    window.sessionStorage.setItem('mivora-board-view:lib-1:a', JSON.stringify({ x: 10, y: 20, zoom: 0.5 }));
    const { container } = showBoard(new BoardCameras('lib-1'));
    expect(viewportTransform(container)).toBe('translate(10px,20px) scale(0.5)');
  });

  it('ignores a stored camera with a zoom of 3, so the board is fitted instead', () => {
    window.sessionStorage.setItem('mivora-board-view:lib-1:a', JSON.stringify({ x: 10, y: 20, zoom: 3 }));
    const cameras = new BoardCameras('lib-1');
    expect(cameras.remembered('a')).toBeUndefined();
    const { container } = showBoard(cameras);
    expect(viewportTransform(container)).not.toContain('scale(3)');
    expect(viewportTransform(container)).not.toContain('translate(10px,20px)');
  });

  it('stores the camera where a zoom ends', async () => {
    window.sessionStorage.setItem('mivora-board-view:lib-1:a', JSON.stringify({ x: 0, y: 0, zoom: 1 }));
    const { container, rested } = showBoard(new BoardCameras('lib-1'));
    await act(async () => {
      fireEvent.click(container.querySelector('.react-flow__controls-zoomin') as Element);
    });
    await vi.waitFor(() => expect(rested).toHaveBeenCalled());
    const stored = JSON.parse(window.sessionStorage.getItem('mivora-board-view:lib-1:a') ?? 'null');
    expect(stored.zoom).toBeGreaterThan(1);
  });
});
