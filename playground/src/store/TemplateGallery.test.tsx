import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TemplateGallery, type TemplateChoice } from './TemplateGallery';

afterEach(cleanup);

function renderGallery(props: { childOnly?: boolean; pending?: boolean; error?: string } = {}) {
  const searchRef = createRef<HTMLInputElement>();
  const onCreate = vi.fn<(choice: TemplateChoice) => void>();
  const onPick = vi.fn();
  render(
    <TemplateGallery childOnly={props.childOnly ?? false} pending={props.pending ?? false} error={props.error ?? ''} searchRef={searchRef} onCreate={onCreate} onPick={onPick} />,
  );
  return { onCreate, onPick, searchRef };
}

function listedTitles(): string[] {
  return within(screen.getByRole('list', { name: 'Templates' }))
    .getAllByRole('button')
    .map((tile) => tile.querySelector('.template-tile-title')?.textContent ?? '');
}

describe('the template gallery', () => {
  it('lists every template with its board count, narrows by filters and clears them back', () => {
    const { onPick, searchRef } = renderGallery();
    expect(listedTitles()).toHaveLength(22);
    const documentary = screen.getByRole('button', { name: /Documentary Film/ });
    expect(documentary.textContent).toContain('7 boards');
    expect(screen.getByRole('button', { name: /^Storyboard/ }).textContent).toContain('Board');
    fireEvent.change(screen.getByRole('combobox', { name: 'Project type' }), { target: { value: 'photo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Featured' }));
    expect(listedTitles()).toEqual(['Photography Shoot Plan', 'Photography Moodboard']);
    expect(onPick).toHaveBeenCalledTimes(2);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search templates' }), { target: { value: 'no such thing' } });
    expect(screen.getByText('No templates match.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
    expect(listedTitles()).toHaveLength(22);
    expect(document.activeElement).toBe(searchRef.current);
  });

  it('offers recipes only for a nested board', () => {
    renderGallery({ childOnly: true });
    expect(listedTitles()).not.toContain('Documentary Film');
    expect(listedTitles()).toContain('Mind Map');
  });

  it('previews each board of a kit and creates with the name, the mode and one request id however often it is sent', () => {
    const { onCreate } = renderGallery();
    fireEvent.click(screen.getByRole('button', { name: /Documentary Film/ }));
    const detail = screen.getByRole('region', { name: 'Documentary Film' });
    const tabs = within(detail).getByRole('tablist', { name: 'Preview a board' });
    expect(within(tabs).getAllByRole('tab').map((tab) => tab.textContent)).toEqual([
      'Main board', 'Research', 'Interviews', 'Story Plan', 'Filmmaking Moodboard', 'Shotlist', 'Post & Delivery',
    ]);
    fireEvent.click(within(tabs).getByRole('tab', { name: 'Interviews' }));
    expect(within(detail).getByRole('img', { name: 'Preview: Interviews' })).toBeTruthy();
    const contents = within(detail).getByRole('list', { name: 'Contents of this preview' });
    expect(contents.textContent).toContain('Questions: The questions, loosest first.');

    const name = within(detail).getByRole('textbox', { name: 'Board name' });
    fireEvent.change(name, { target: { value: '   ' } });
    expect(within(detail).getByRole('button', { name: 'Use template' })).toHaveProperty('disabled', true);
    fireEvent.change(name, { target: { value: ' Second Life ' } });
    fireEvent.click(within(detail).getByRole('checkbox', { name: 'Include fictional examples' }));
    fireEvent.click(within(detail).getByRole('button', { name: 'Use template' }));
    fireEvent.click(within(detail).getByRole('button', { name: 'Use template' }));
    expect(onCreate).toHaveBeenCalledTimes(2);
    const [first, second] = onCreate.mock.calls.map(([choice]) => choice);
    expect(first).toMatchObject({ id: 'documentary-film', version: 2, title: 'Second Life', contentMode: 'example' });
    expect(first?.requestId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second?.requestId).toBe(first?.requestId);
  });

  it('shows the error under the form and holds the button while a creation runs', () => {
    renderGallery({ pending: true, error: 'Could not prepare this board. Try again.' });
    expect(screen.getByRole('alert').textContent).toBe('Could not prepare this board. Try again.');
    expect(screen.getByRole('button', { name: 'Creating…' })).toHaveProperty('disabled', true);
  });
});
