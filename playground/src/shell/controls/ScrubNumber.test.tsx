import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { ScrubNumber, type ScrubNumberProps } from './ScrubNumber';
import { installDialogSupport, installPointerCaptureSupport, pressEscape } from './testSupport';

beforeAll(() => {
  installDialogSupport();
  installPointerCaptureSupport();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const nextFrame = () => act(() => new Promise((resolve) => requestAnimationFrame(resolve)));

function field(): HTMLInputElement {
  return screen.getByRole('spinbutton', { name: 'Placement x' }) as HTMLInputElement;
}

function dragTarget(): HTMLElement {
  return document.querySelector('.scrub-number-target') as HTMLElement;
}

const press = (clientX: number, extra: Record<string, unknown> = {}) =>
  fireEvent.pointerDown(dragTarget(), { pointerId: 7, isPrimary: true, button: 0, clientX, ...extra });
const move = (clientX: number) => fireEvent.pointerMove(dragTarget(), { pointerId: 7, clientX });
const release = (clientX: number) => fireEvent.pointerUp(dragTarget(), { pointerId: 7, clientX });

/** An owner that previews drags live and keeps typed and final values, as the size and position panel does. */
function Owner(props: Partial<ScrubNumberProps> & { onFinal?: (value: number | null) => void }) {
  const [value, setValue] = useState(props.value ?? 100);
  const [preview, setPreview] = useState<number | null>(null);
  return (
    <ScrubNumber
      aria-label="Placement x"
      step="any"
      min={props.min}
      max={props.max}
      value={preview ?? value}
      onEdit={(next) => {
        props.onEdit?.(next);
        setValue(next);
      }}
      onScrub={(next, final) => {
        props.onScrub?.(next, final);
        if (!final) {
          setPreview(next);
          return;
        }
        setPreview(null);
        props.onFinal?.(next);
        if (next !== null) setValue(next);
      }}
    />
  );
}

describe('ScrubNumber markup', () => {
  it('is a number field with a drag target laid over it', () => {
    render(<ScrubNumber aria-label="Placement x" value={12.5} min={-100} max={100} step="any" />);
    const input = field();
    expect(input.type).toBe('number');
    expect(input.value).toBe('12.5');
    expect(input.min).toBe('-100');
    expect(input.max).toBe('100');
    expect(input.step).toBe('any');
    const root = input.parentElement as HTMLElement;
    expect(root.className).toBe('scrub-number');
    expect(root.dataset.scrubbing).toBe('false');
    const target = dragTarget();
    expect(target.getAttribute('aria-hidden')).toBe('true');
    expect(target.title).toBe('Drag left or right to adjust. Click to type.');
  });
});

describe('ScrubNumber typing', () => {
  it('reports each typed number kept within the bounds', async () => {
    const user = userEvent.setup();
    const onEdit = vi.fn();
    render(<Owner onEdit={onEdit} min={0} max={1600} />);
    await user.clear(field());
    await user.type(field(), '2500');
    expect(onEdit.mock.calls.map(([value]) => value)).toEqual([2, 25, 250, 1600]);
    expect(field().value).toBe('1600');
  });

  it('keeps text that is no number until the field loses the focus', async () => {
    const user = userEvent.setup();
    const onEdit = vi.fn();
    render(<Owner onEdit={onEdit} />);
    await user.clear(field());
    expect(field().value).toBe('');
    expect(onEdit).not.toHaveBeenCalled();
    await user.tab();
    expect(field().value).toBe('100');
  });
});

describe('ScrubNumber dragging', () => {
  it('dragging 37 px right from 100 ends at 137, shown live once a frame', async () => {
    const onScrub = vi.fn();
    render(<Owner onScrub={onScrub} />);
    press(10);
    move(13);
    expect((field().parentElement as HTMLElement).dataset.scrubbing).toBe('false');
    move(30);
    move(47);
    expect((field().parentElement as HTMLElement).dataset.scrubbing).toBe('true');
    await nextFrame();
    expect(onScrub.mock.calls).toEqual([[137, false]]);
    expect(field().value).toBe('137');
    release(47);
    expect(onScrub).toHaveBeenLastCalledWith(137, true);
    expect(field().value).toBe('137');
    expect((field().parentElement as HTMLElement).dataset.scrubbing).toBe('false');
  });

  it('stops at the bounds', async () => {
    const onScrub = vi.fn();
    render(<Owner value={1590} min={140} max={1600} onScrub={onScrub} />);
    press(0);
    move(80);
    release(80);
    expect(onScrub).toHaveBeenLastCalledWith(1600, true);
  });

  it('a drag back to its start reports no change', () => {
    const onScrub = vi.fn();
    render(<Owner onScrub={onScrub} />);
    press(10);
    move(40);
    move(10);
    release(10);
    expect(onScrub).toHaveBeenLastCalledWith(null, true);
  });

  it('a press and release without travel focuses the field and selects its text', () => {
    const select = vi.spyOn(HTMLInputElement.prototype, 'select');
    const onScrub = vi.fn();
    render(<Owner onScrub={onScrub} />);
    press(10);
    move(13);
    release(13);
    expect(document.activeElement).toBe(field());
    expect(select).toHaveBeenCalled();
    expect(onScrub).not.toHaveBeenCalled();
  });

  it('Escape during the drag restores the value shown before it and does not close the dialog', async () => {
    const onScrub = vi.fn();
    const onClose = vi.fn();
    render(
      <Dialog title="Arrange note" onClose={onClose}>
        <Owner onScrub={onScrub} />
      </Dialog>,
    );
    press(10);
    move(60);
    await nextFrame();
    expect(field().value).toBe('150');
    act(() => pressEscape(dragTarget()));
    expect(onScrub).toHaveBeenLastCalledWith(null, true);
    expect(field().value).toBe('100');
    expect(onClose).not.toHaveBeenCalled();
    release(60);
    expect(onScrub).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: 'the window losing the focus', end: () => fireEvent.blur(window) },
    { name: 'a cancelled pointer', end: () => fireEvent.pointerCancel(dragTarget(), { pointerId: 7 }) },
    { name: 'a lost pointer capture', end: () => fireEvent.lostPointerCapture(dragTarget(), { pointerId: 7 }) },
  ])('$name ends the drag without a change', ({ end }) => {
    const onScrub = vi.fn();
    render(<Owner onScrub={onScrub} />);
    press(10);
    move(60);
    act(end);
    expect(onScrub).toHaveBeenLastCalledWith(null, true);
    expect(field().value).toBe('100');
  });

  it('without onScrub the field keeps the dragged value as its text, and Escape restores the typed text', async () => {
    const user = userEvent.setup();
    render(<ScrubNumber aria-label="Placement x" value={100} />);
    press(10);
    move(30);
    release(30);
    expect(field().value).toBe('120');

    await user.clear(field());
    await user.type(field(), '5');
    press(10);
    move(40);
    await nextFrame();
    expect(field().value).toBe('35');
    act(() => pressEscape(dragTarget()));
    expect(field().value).toBe('5');
  });

  it('starts from the typed number rather than the value', () => {
    const onScrub = vi.fn();
    render(<ScrubNumber aria-label="Placement x" value={100} onScrub={onScrub} />);
    fireEvent.change(field(), { target: { value: '40' } });
    press(10);
    move(20);
    release(20);
    expect(onScrub).toHaveBeenLastCalledWith(50, true);
  });

  it('ignores a secondary button and a second pointer', () => {
    const onScrub = vi.fn();
    render(<Owner onScrub={onScrub} />);
    press(10, { button: 2 });
    move(60);
    release(60);
    press(10, { isPrimary: false });
    move(60);
    release(60);
    expect(onScrub).not.toHaveBeenCalled();
    expect((field().parentElement as HTMLElement).dataset.scrubbing).toBe('false');
  });

  it('a drag still running when the field goes away ends silently', async () => {
    const onScrub = vi.fn();
    const { unmount } = render(<Owner onScrub={onScrub} />);
    press(10);
    move(60);
    unmount();
    await nextFrame();
    pressEscape(document.body);
    fireEvent.blur(window);
    expect(onScrub).not.toHaveBeenCalled();
  });
});
