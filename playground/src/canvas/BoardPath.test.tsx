import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TrailParent } from '../board/navigation';
import { AppearancePopover } from './AppearancePopover';
import { BoardNameField, BoardPathNav } from './BoardPath';

afterEach(cleanup);

const ROOT: TrailParent = { id: 'root', title: 'Studio', path: ['root'] };
const CHAPTER: TrailParent = { id: 'ch', title: 'Chapter one', path: ['root', 'ch'] };
const SCENE: TrailParent = { id: 'sc', title: 'Untitled board', path: ['root', 'ch', 'sc'] };

describe('the board path', () => {
  it('is absent on a root board', () => {
    render(<BoardPathNav parents={[]} onOpen={vi.fn()} />);
    expect(screen.queryByRole('navigation')).toBeNull();
  });

  it('goes back to the nearest parent, cutting the path after it, with no menu for a single parent', () => {
    const onOpen = vi.fn();
    render(<BoardPathNav parents={[ROOT]} onOpen={onOpen} />);
    const back = screen.getByRole('button', { name: 'Back to Studio' });
    expect(back.classList.contains('board-parent-return')).toBe(true);
    expect(back.querySelector('strong')?.textContent).toBe('Studio');
    expect(document.querySelector('details.board-ancestors')).toBeNull();
    fireEvent.click(back);
    expect(onOpen).toHaveBeenCalledWith('root', ['root']);
  });

  it('lists the other parents root first in a menu that Escape closes back to its summary', () => {
    const onOpen = vi.fn();
    render(<BoardPathNav parents={[ROOT, CHAPTER, SCENE]} onOpen={onOpen} />);
    expect(screen.getByRole('button', { name: 'Back to Untitled board' })).toBeTruthy();
    const menu = document.querySelector('details.board-ancestors') as HTMLDetailsElement;
    const summary = screen.getByLabelText('Higher-level boards');
    expect(summary.getAttribute('title')).toBe('Higher-level boards');
    act(() => {
      menu.open = true;
      menu.dispatchEvent(new Event('toggle'));
    });
    const entries = [...menu.querySelectorAll('.board-ancestors-list button')].map((each) => each.textContent);
    expect(entries).toEqual(['Studio', 'Chapter one']);

    fireEvent.keyDown(menu.querySelector('.board-ancestors-list button') as HTMLElement, { key: 'Escape' });
    expect(menu.open).toBe(false);
    expect(document.activeElement).toBe(summary);

    act(() => {
      menu.open = true;
      menu.dispatchEvent(new Event('toggle'));
    });
    fireEvent.click(screen.getByRole('button', { name: 'Back to Chapter one' }));
    expect(onOpen).toHaveBeenCalledWith('ch', ['root', 'ch']);
    expect(menu.open).toBe(false);
  });

  it('closes its menu on a press outside it', () => {
    render(
      <>
        <BoardPathNav parents={[ROOT, CHAPTER, SCENE]} onOpen={vi.fn()} />
        <button type="button">elsewhere</button>
      </>,
    );
    const menu = document.querySelector('details.board-ancestors') as HTMLDetailsElement;
    act(() => {
      menu.open = true;
      menu.dispatchEvent(new Event('toggle'));
    });
    fireEvent.pointerDown(screen.getByRole('button', { name: 'elsewhere' }));
    expect(menu.open).toBe(false);
  });

  it('uses links in the browser edition, leaving modified clicks to the browser', () => {
    const onOpen = vi.fn();
    render(<BoardPathNav parents={[ROOT]} onOpen={onOpen} address={(id) => `/boards/${id}`} />);
    const link = screen.getByRole('link', { name: 'Back to Studio' });
    expect(link.getAttribute('href')).toBe('/boards/root');
    fireEvent.click(link, { ctrlKey: true });
    expect(onOpen).not.toHaveBeenCalled();
    fireEvent.click(link);
    expect(onOpen).toHaveBeenCalledWith('root', ['root']);
  });
});

describe('the board name field', () => {
  function field() {
    return screen.getByRole<HTMLInputElement>('textbox', { name: 'Board name' });
  }

  it('sends the typed name when it loses the focus, Enter included, and sizes itself from a hidden copy', () => {
    const onRename = vi.fn();
    render(<BoardNameField title="Tide study" onRename={onRename} />);
    expect(field().closest('label')?.classList.contains('board-name')).toBe(true);
    expect(field().getAttribute('spellcheck')).toBe('false');
    act(() => field().focus());
    fireEvent.change(field(), { target: { value: 'Tide survey' } });
    expect(document.querySelector('.board-name-sizer')?.textContent).toBe('Tide survey');
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(onRename).toHaveBeenCalledWith('Tide survey');
    expect(field().value).toBe('Tide study');
  });

  it('puts the stored name back on Escape and sends nothing', () => {
    const onRename = vi.fn();
    render(<BoardNameField title="Tide study" onRename={onRename} />);
    act(() => field().focus());
    fireEvent.change(field(), { target: { value: 'Draft' } });
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(onRename).not.toHaveBeenCalled();
    expect(field().value).toBe('Tide study');
    expect(document.activeElement).not.toBe(field());
  });

  it('leaves keys alone while text is being composed', () => {
    const onRename = vi.fn();
    render(<BoardNameField title="Tide study" onRename={onRename} />);
    act(() => field().focus());
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    expect(document.activeElement).toBe(field());
    expect(onRename).not.toHaveBeenCalled();
  });
});

describe('the appearance popover', () => {
  it('takes the focus, and closes on its button or on Escape, which goes no further', () => {
    const close = vi.fn();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    render(
      <AppearancePopover close={close}>
        <p>Original surface</p>
      </AppearancePopover>,
    );
    const popover = screen.getByRole('dialog', { name: 'Board appearance' });
    expect(popover.classList.contains('board-appearance-popover')).toBe(true);
    expect(document.activeElement).toBe(popover);
    expect(screen.getByRole('heading', { name: 'Board appearance' })).toBeTruthy();

    fireEvent.keyDown(popover, { key: 'Escape' });
    expect(close).toHaveBeenCalledTimes(1);
    expect(behind).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Close board appearance' }));
    expect(close).toHaveBeenCalledTimes(2);
    window.removeEventListener('keydown', behind);
  });
});
