import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MediaCapture, SourceRevision } from '../../../model/material';
import { buildRevision } from '../../../model/testing';
import { HighlightList } from './HighlightList';

afterEach(cleanup);

const HASH = 'c'.repeat(64);
const range: MediaCapture = { id: 'h1', label: 'Range', locator: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 70_000 } };
const still: MediaCapture = { id: 'h2', label: 'Still', locator: { kind: 'media', assetHash: HASH, startMs: 83_042, frameHash: 'f'.repeat(64) } };
const revision: SourceRevision = buildRevision('r1', 'clip', { kind: 'video', mediaHash: HASH, mediaType: 'video/mp4', text: undefined, mediaCaptures: [still, range] });

function show(compact: boolean, destination?: string) {
  const handlers = { onJump: vi.fn(), onPlace: vi.fn(), onRename: vi.fn(), onDelete: vi.fn() };
  render(<HighlightList revision={revision} compact={compact} {...(destination === undefined ? {} : { destination })} {...handlers} />);
  return handlers;
}

const menuOf = (label: string) => {
  fireEvent.click(screen.getByRole('button', { name: `Actions for ${label}` }));
  return within(screen.getByRole('menu')).getAllByRole('menuitem');
};

describe('the two forms of the highlight list', () => {
  it('the full form shows type icons, the still\'s time with milliseconds, and its actions beside the menu', () => {
    const { onJump, onPlace } = show(false, 'Estuary');
    expect(screen.getByText('Add to Estuary')).toBeTruthy();
    expect(document.querySelectorAll('.media-highlight-icon')).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: /^Jump to/ }).map((button) => button.textContent)).toEqual(['1:05–1:10', '1:23.042']);
    expect(screen.getAllByRole('button', { name: 'Play excerpt' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Play excerpt' }));
    expect(onJump).toHaveBeenLastCalledWith(range.locator, true);
    fireEvent.click(screen.getAllByRole('button', { name: 'Add to board' })[1] as HTMLElement);
    expect(onPlace).toHaveBeenLastCalledWith(still);
    expect(menuOf('Range').map((item) => item.textContent)).toEqual(['Rename', 'Delete highlight']);
  });

  it('the compact form keeps playing and placing in the menu, placing disabled without a destination', () => {
    const { onJump, onPlace } = show(true);
    expect(document.querySelector('.media-highlight-icon')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Play excerpt' })).toBeNull();
    expect(document.querySelector('.media-highlights-destination')).toBeNull();
    const items = menuOf('Range');
    expect(items.map((item) => [item.textContent, (item as HTMLButtonElement).disabled])).toEqual([
      ['Play excerpt', false],
      ['Add to board', true],
      ['Rename', false],
      ['Delete highlight', false],
    ]);
    fireEvent.click(items[0] as HTMLElement);
    expect(onJump).toHaveBeenLastCalledWith(range.locator, true);
    expect(menuOf('Still').map((item) => item.textContent)).toEqual(['Add to board', 'Rename', 'Delete highlight']);
    expect(onPlace).not.toHaveBeenCalled();
  });

  it('a rename keeps the label when it is unchanged or cancelled', () => {
    const { onRename } = show(false);
    fireEvent.click(menuOf('Range').find((item) => item.textContent === 'Rename') as HTMLElement);
    const field = screen.getByRole('textbox', { name: 'Highlight label' });
    expect(field.getAttribute('maxlength')).toBe('240');
    fireEvent.submit(field);
    fireEvent.click(menuOf('Range').find((item) => item.textContent === 'Rename') as HTMLElement);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('textbox', { name: 'Highlight label' })).toBeNull();
    expect(onRename).not.toHaveBeenCalled();
  });
});
