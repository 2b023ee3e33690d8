import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clampPanelPosition, FloatingMediaPanel, MEDIA_PANEL_KEY, readPanelPosition } from './FloatingMediaPanel';
import { MediaPanel } from './MediaPanel';

afterEach(cleanup);

function storageWith(value: string | null, { failWrites = false } = {}) {
  const values = new Map<string, string>();
  if (value !== null) values.set(MEDIA_PANEL_KEY, value);
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: vi.fn((key: string, next: string) => {
      if (failWrites) throw new Error('QuotaExceededError');
      values.set(key, next);
    }),
    stored: () => JSON.parse(values.get(MEDIA_PANEL_KEY) ?? 'null'),
  } as unknown as Storage & { stored: () => unknown; setItem: ReturnType<typeof vi.fn> };
}

/** Runs the animation frames the panel asked for. */
function frames() {
  const queued: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => queued.push(callback));
  return () => queued.splice(0).forEach((callback) => callback(0));
}

describe('the floating panel place', () => {
  it.each([
    { name: 'inside the window', point: { x: 100, y: 50 }, window: { width: 1000, height: 800 }, placed: { x: 100, y: 50 } },
    { name: 'past the right and bottom edges', point: { x: 900, y: 900 }, window: { width: 1000, height: 800 }, placed: { x: 592, y: 438 } },
    { name: 'above and left of the window', point: { x: -40, y: -3 }, window: { width: 1000, height: 800 }, placed: { x: 8, y: 8 } },
    { name: 'in a window smaller than the panel', point: { x: 300, y: 300 }, window: { width: 200, height: 200 }, placed: { x: 8, y: 8 } },
  ])('is clamped $name', ({ point, window, placed }) => {
    expect(clampPanelPosition(point, { width: 400, height: 300 }, window)).toEqual(placed);
  });

  it.each([
    { stored: null, read: undefined },
    { stored: 'not json', read: undefined },
    { stored: '{"x":"12","y":4}', read: undefined },
    { stored: '{"x":12}', read: undefined },
    { stored: '[1,2]', read: undefined },
    { stored: '{"x":12.5,"y":-4}', read: { x: 12.5, y: -4 } },
  ])('reads $stored as $read', ({ stored, read }) => {
    expect(readPanelPosition(storageWith(stored))).toEqual(read);
  });

  it('opens a place stored outside the window clamped inside it', () => {
    render(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} storage={storageWith('{"x":5000,"y":-200}')}>
        body
      </FloatingMediaPanel>,
    );
    const panel = screen.getByRole('region', { name: 'Video player' });
    expect(panel.style.left).toBe(`${window.innerWidth - 8}px`);
    expect(panel.style.top).toBe('8px');
  });

  it('moves by 8 px on arrow keys and 32 px with Shift, and stores the place on the next frame', () => {
    const runFrames = frames();
    const storage = storageWith('{"x":100,"y":100}');
    render(
      <FloatingMediaPanel kind="audio" title="Harbour" onHide={() => undefined} storage={storage}>
        body
      </FloatingMediaPanel>,
    );
    const grip = screen.getByRole('button', { name: 'Move audio instrument' });
    expect(grip.title).toBe('Drag or use arrow keys to move');
    const panel = screen.getByRole('region', { name: 'Audio instrument' });
    fireEvent.keyDown(grip, { key: 'ArrowRight' });
    fireEvent.keyDown(grip, { key: 'ArrowDown', shiftKey: true });
    expect([panel.style.left, panel.style.top]).toEqual(['108px', '132px']);
    expect(storage.setItem).not.toHaveBeenCalled();
    // The stored place is the panel's own offset; the test's layout engine reports 0.
    act(runFrames);
    expect(storage.setItem).toHaveBeenCalledWith(MEDIA_PANEL_KEY, expect.any(String));
  });

  it('keeps moving when the place cannot be stored', () => {
    const runFrames = frames();
    render(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} storage={storageWith(null, { failWrites: true })}>
        body
      </FloatingMediaPanel>,
    );
    const grip = screen.getByRole('button', { name: 'Move video player' });
    fireEvent.keyDown(grip, { key: 'ArrowLeft' });
    expect(() => act(runFrames)).not.toThrow();
    fireEvent.keyDown(grip, { key: 'ArrowRight', shiftKey: true });
    expect(screen.getByRole('region', { name: 'Video player' }).style.left).not.toBe('');
  });
});

describe('the panels around their content', () => {
  it('takes focus as it opens and gives it back as it closes', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const { unmount } = render(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} storage={storageWith(null)}>
        body
      </FloatingMediaPanel>,
    );
    expect(document.activeElement).toBe(screen.getByRole('region', { name: 'Video player' }));
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it.each([
    { name: 'floating', draw: (onClose: () => void) => <FloatingMediaPanel kind="video" title="Harbour" onHide={onClose} storage={storageWith(null)}>body</FloatingMediaPanel>, close: 'Hide video player' },
    { name: 'docked', draw: (onClose: () => void) => <MediaPanel mode="capture" title="New voice note" onClose={onClose}>body</MediaPanel>, close: 'Close recorder' },
  ])('the $name panel hides on Escape and on its button', ({ draw, close }) => {
    const onClose = vi.fn();
    render(draw(onClose));
    fireEvent.keyDown(screen.getByText('body'), { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: close }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('names the voice-note details button "Note"', () => {
    render(
      <FloatingMediaPanel kind="audio" title="Harbour" onHide={() => undefined} onDetails={() => undefined} detailsLabel="Open voice note" storage={storageWith(null)}>
        body
      </FloatingMediaPanel>,
    );
    expect(screen.getByRole('button', { name: 'Open voice note' }).textContent).toBe('Note');
  });

  it('names where a capture goes under its title, and nothing without a place', () => {
    const { rerender } = render(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} destination="Readers / Shelf" storage={storageWith(null)}>
        body
      </FloatingMediaPanel>,
    );
    const header = () => screen.getByRole('region', { name: 'Video player' }).querySelector('header');
    expect(header()?.querySelector('.media-panel-destination')?.textContent).toBe('Add to Readers / Shelf');
    rerender(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} storage={storageWith(null)}>
        body
      </FloatingMediaPanel>,
    );
    expect(header()?.querySelector('.media-panel-destination')).toBeNull();
  });

  it('is marked while a modal dialog covers it, and unmarked once the dialog closes', async () => {
    const dialog = document.createElement('dialog');
    document.body.append(dialog);
    render(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} storage={storageWith(null)}>
        body
      </FloatingMediaPanel>,
    );
    const panel = screen.getByRole('region', { name: 'Video player' });
    expect(panel.hasAttribute('data-obscured')).toBe(false);
    await act(async () => dialog.setAttribute('open', ''));
    expect(panel.getAttribute('data-obscured')).toBe('true');
    await act(async () => dialog.removeAttribute('open'));
    expect(panel.hasAttribute('data-obscured')).toBe(false);
    dialog.remove();
  });

  it('starts marked when it opens under a dialog already open', () => {
    const dialog = document.createElement('dialog');
    dialog.setAttribute('open', '');
    document.body.append(dialog);
    render(
      <FloatingMediaPanel kind="video" title="Harbour" onHide={() => undefined} storage={storageWith(null)}>
        body
      </FloatingMediaPanel>,
    );
    expect(screen.getByRole('region', { name: 'Video player' }).getAttribute('data-obscured')).toBe('true');
    dialog.remove();
  });
});
