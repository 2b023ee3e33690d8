import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { Dialog, type DialogProps } from './Dialog';
import { MaterialDialogStatus } from './materialDialogStatus';
import { installDialogSupport, pressEscape } from './testSupport';

interface MotionCall {
  readonly element: Element;
  readonly keyframes: Record<string, unknown>;
  readonly options: Record<string, unknown>;
  readonly finish: () => void;
  readonly stop: ReturnType<typeof vi.fn>;
}

const motionCalls: MotionCall[] = [];

vi.mock('motion', () => ({
  animate: (element: Element, keyframes: Record<string, unknown>, options: Record<string, unknown>) => {
    let finish = () => {};
    const finished = new Promise<void>((resolve) => {
      finish = resolve;
    });
    const stop = vi.fn();
    motionCalls.push({ element, keyframes, options, finish: () => finish(), stop });
    return { stop, then: (onResolve: () => void) => finished.then(onResolve) };
  },
}));

beforeAll(installDialogSupport);

afterEach(() => {
  cleanup();
  motionCalls.length = 0;
});

/** A button that opens the dialog, the way every owner draws one. */
function Owner({
  dialog,
  refuseClose = false,
  afterClose,
  children,
}: {
  dialog?: Partial<DialogProps>;
  refuseClose?: boolean;
  afterClose?: () => void;
  children?: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const [closedOnce, setClosedOnce] = useState(false);
  useEffect(() => {
    if (closedOnce) afterClose?.();
  }, [closedOnce, afterClose]);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <button type="button">Elsewhere</button>
      {open ? (
        <Dialog
          title="Board settings"
          {...dialog}
          onClose={() => {
            dialog?.onClose?.();
            if (refuseClose) return;
            setOpen(false);
            setClosedOnce(true);
          }}
        >
          {children}
        </Dialog>
      ) : null}
    </>
  );
}

describe('Dialog markup', () => {
  it('is a modal dialog named by its title, with the title, the children and a close button', async () => {
    const user = userEvent.setup();
    render(
      <Owner dialog={{ className: 'workspace-utility' }}>
        <p>Body text</p>
      </Owner>,
    );
    await user.click(screen.getByRole('button', { name: 'Open' }));
    const dialog = screen.getByRole('dialog', { name: 'Board settings' });
    expect(dialog).toHaveProperty('open', true);
    expect(dialog.className).toBe('workspace-utility');
    const header = dialog.firstElementChild as HTMLElement;
    expect(header.className).toBe('modal-top');
    expect(header.hasAttribute('tabindex')).toBe(false);
    expect(header.querySelector(':scope > span')?.textContent).toBe('Board settings');
    expect(screen.getByRole('button', { name: 'Close dialog' }).closest('.modal-title-actions')).not.toBeNull();
    expect(header.nextElementSibling?.textContent).toBe('Body text');
  });

  it('orders the header actions: slot, More actions, close', () => {
    const slot = vi.fn();
    const onOptions = vi.fn();
    render(<Dialog title="Reading room" showTitle={false} onClose={() => {}} onOptions={onOptions} actionSlot={slot} />);
    const actions = document.querySelector('.modal-title-actions') as HTMLElement;
    const [slotElement, options, close] = Array.from(actions.children);
    expect(slotElement?.className).toBe('modal-action-slot');
    expect(slot).toHaveBeenCalledWith(slotElement);
    expect(options).toBe(screen.getByRole('button', { name: 'More actions' }));
    expect(options?.getAttribute('aria-haspopup')).toBe('dialog');
    expect(close).toBe(screen.getByRole('button', { name: 'Close dialog' }));
    expect(document.querySelector('.modal-top > span')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Reading room' })).toBeTruthy();
    (options as HTMLButtonElement).click();
    expect(onOptions).toHaveBeenCalledTimes(1);
  });

  it('shows "Back to board" as words with the writing-exit class', () => {
    render(<Dialog title="Writing editor" closeLabel="Back to board" className="writing-dialog" onClose={() => {}} />);
    const back = screen.getByRole('button', { name: 'Back to board' });
    expect(back.className).toBe('writing-exit');
    expect(back.textContent).toBe('Back to board');
  });

  it('gives any other close label to an icon button', () => {
    render(<Dialog title="Trash" closeLabel="Close Trash" onClose={() => {}} />);
    const close = screen.getByRole('button', { name: 'Close Trash' });
    expect(close.className).toBe('');
    expect(close.textContent).toBe('');
  });

  it('lets a material dialog focus its header and show the recording status', () => {
    render(
      <MaterialDialogStatus.Provider value={<span>Recording 0:04</span>}>
        <Dialog title="Note" className="material-dialog reader" onClose={() => {}} />
        <Dialog title="Templates" onClose={() => {}} />
      </MaterialDialogStatus.Provider>,
    );
    const material = screen.getByRole('dialog', { name: 'Note' });
    const header = material.querySelector('.modal-top') as HTMLElement;
    expect(header.getAttribute('tabindex')).toBe('-1');
    expect(header.textContent).toContain('Recording 0:04');
    expect(document.activeElement).toBe(header);
    expect(screen.getByRole('dialog', { name: 'Templates' }).textContent).not.toContain('Recording');
  });
});

describe('Dialog focus', () => {
  it('moves the focus to initialFocus when it opens', () => {
    function WithField() {
      const field = useRef<HTMLInputElement>(null);
      return (
        <Dialog title="New board" initialFocus={field} onClose={() => {}}>
          <button type="button">Use template</button>
          <input ref={field} aria-label="New board name" />
        </Dialog>
      );
    }
    render(<WithField />);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'New board name' }));
  });

  it('keeps Tab and Shift-Tab inside, skipping disabled and hidden controls', async () => {
    const user = userEvent.setup();
    render(
      <Owner>
        <button type="button">First inside</button>
        <button type="button">Last usable</button>
        <button type="button" disabled>
          Disabled
        </button>
        <button type="button" hidden>
          Hidden
        </button>
        <span style={{ display: 'none' }}>
          <input aria-label="Undrawn" />
        </span>
      </Owner>,
    );
    await user.click(screen.getByRole('button', { name: 'Open' }));
    const close = screen.getByRole('button', { name: 'Close dialog' });
    const last = screen.getByRole('button', { name: 'Last usable' });

    close.focus();
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(last);

    await user.tab();
    expect(document.activeElement).toBe(close);

    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'First inside' }));
  });

  it('sends Tab from the dialog itself to its first control and Shift-Tab to its last', async () => {
    const user = userEvent.setup();
    render(
      <Owner>
        <a href="#notes">Notes</a>
      </Owner>,
    );
    await user.click(screen.getByRole('button', { name: 'Open' }));
    const dialog = screen.getByRole('dialog');
    dialog.focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close dialog' }));
    dialog.focus();
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('link', { name: 'Notes' }));
  });

  it('keeps the focus inside when its plain text is clicked, so the next key goes to the dialog', async () => {
    const user = userEvent.setup();
    const pageKeys: EventTarget[] = [];
    const onKey = (event: KeyboardEvent) => {
      if (event.target !== null) pageKeys.push(event.target);
    };
    window.addEventListener('keydown', onKey);
    try {
      render(
        <Owner>
          <p>Remove the column and its card placements from this board.</p>
        </Owner>,
      );
      await user.click(screen.getByRole('button', { name: 'Open' }));
      const dialog = screen.getByRole('dialog');
      await user.click(screen.getByText(/Remove the column/));
      expect(document.activeElement).toBe(dialog);
      await user.keyboard(' ');
      expect(pageKeys).toEqual([dialog]);
    } finally {
      window.removeEventListener('keydown', onKey);
    }
  });

  it('closes on Escape and gives the focus back to the button that opened it', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(
      <Owner dialog={{ onClose }}>
        <input aria-label="Name" />
      </Owner>,
      { reactStrictMode: true },
    );
    const opener = screen.getByRole('button', { name: 'Open' });
    await user.click(opener);
    await user.click(screen.getByRole('textbox', { name: 'Name' }));
    act(() => pressEscape());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener), { timeout: 60_000 });
  });

  it('leaves the focus where the owner put it after closing', async () => {
    const user = userEvent.setup();
    const focusElsewhere = () => screen.getByRole('button', { name: 'Elsewhere' }).focus();
    render(<Owner afterClose={focusElsewhere} />);
    await user.click(screen.getByRole('button', { name: 'Open' }));
    await user.click(screen.getByRole('button', { name: 'Close dialog' }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Elsewhere' }));
  });

  it('stays open when the owner refuses to close', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Owner refuseClose dialog={{ onClose }} />);
    await user.click(screen.getByRole('button', { name: 'Open' }));
    act(() => pressEscape());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('dialog')).toHaveProperty('open', true);
  });
});

describe('Dialog motion', () => {
  const originalAnimate = Element.prototype.animate;
  let reducedMotion = false;

  beforeEach(() => {
    reducedMotion = false;
    Element.prototype.animate = vi.fn() as unknown as typeof Element.prototype.animate;
    window.matchMedia = vi.fn((query: string) => ({ matches: reducedMotion && query.includes('reduce') })) as never;
  });

  afterEach(() => {
    Element.prototype.animate = originalAnimate;
    Reflect.deleteProperty(window, 'matchMedia');
  });

  it('enters with the dialog preset and closes only after the exit, ignoring a second close', async () => {
    const onClose = vi.fn();
    render(<Dialog title="Trash" onClose={onClose} />);
    const dialog = screen.getByRole('dialog');
    expect(motionCalls[0]).toMatchObject({
      element: dialog,
      keyframes: { opacity: [0.4, 1], y: [8, 0], scale: [0.985, 1] },
      options: { duration: 0.23 },
    });

    act(() => pressEscape());
    act(() => screen.getByRole('button', { name: 'Close dialog' }).click());
    expect(onClose).not.toHaveBeenCalled();
    expect(motionCalls).toHaveLength(2);
    expect(motionCalls[1]).toMatchObject({ keyframes: { opacity: [1, 0.18], y: [0, 5], scale: [1, 0.99] } });
    expect(motionCalls[0]?.stop).toHaveBeenCalled();

    await act(async () => motionCalls[1]?.finish());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('brings the first eight entries of a stack tray in after the dialog', () => {
    render(
      <Dialog title="Stack contents" className="stack-tray" onClose={() => {}}>
        {Array.from({ length: 10 }, (_, index) => (
          <button type="button" key={index} className="stack-tray-item">
            Card {index}
          </button>
        ))}
      </Dialog>,
    );
    const entries = motionCalls.slice(1);
    expect(entries).toHaveLength(8);
    expect(entries[0]).toMatchObject({ keyframes: { x: [5, 0], rotate: [-1.4, 0] }, options: { delay: 0.035 } });
    expect(entries[1]).toMatchObject({ keyframes: { x: [-5, 0], rotate: [1.4, 0] } });
    expect(entries[1]?.options.delay).toBeCloseTo(0.057);
  });

  it.each([
    { name: 'a voice-note dialog', className: 'material-dialog voice-note-dialog', reduced: false },
    { name: 'reduced motion', className: '', reduced: true },
  ])('closes at once for $name', ({ className, reduced }) => {
    reducedMotion = reduced;
    const onClose = vi.fn();
    render(<Dialog title="Voice note" className={className} onClose={onClose} />);
    act(() => screen.getByRole('button', { name: 'Close dialog' }).click());
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(motionCalls.filter((call) => 'y' in call.keyframes && Array.isArray(call.keyframes.y) && call.keyframes.y[1] === 5)).toHaveLength(0);
  });

  it('gives the dialog its look back when the owner keeps it open after the exit', async () => {
    render(<Dialog title="New board" onClose={() => {}} />);
    const dialog = screen.getByRole('dialog');
    act(() => pressEscape());
    dialog.style.opacity = '0.18';
    await act(async () => motionCalls[1]?.finish());
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(dialog.style.opacity).toBe('');
    act(() => pressEscape());
    expect(motionCalls).toHaveLength(3);
  });
});
