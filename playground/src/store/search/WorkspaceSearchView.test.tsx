import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { installDialogSupport } from '../../shell/controls/testSupport';
import type { NativeSearchPage, SearchScope } from './searchResults';
import { SEARCH_DEBOUNCE_MS, type SearchFunction } from './useSearchPages';
import { INDEXING_RETRY_MS, QUERY_MAX_CHARS, WorkspaceSearchView, type WorkspaceSearchViewProps } from './WorkspaceSearchView';

beforeAll(installDialogSupport);
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const notes = (count: number) =>
  Array.from({ length: count }, (_, index) => buildMaterial('note', `n${index}`, { title: `Heron ${index}` }));

const document = buildDocument({
  objects: byId(...notes(45)),
  placements: [buildPlacement('p0', 'n0')],
});

const page = (ids: readonly string[], overrides: Partial<NativeSearchPage> = {}): NativeSearchPage => ({
  hits: ids.map((id) => ({ id, title: id, kind: 'note', snippet: '' })),
  next_cursor: null,
  ...overrides,
});

function renderSearch(overrides: Partial<WorkspaceSearchViewProps> = {}, scope: SearchScope = 'material', doc: WorkspaceDocument = document) {
  const props: WorkspaceSearchViewProps = {
    document: doc,
    scope,
    onScopeChange: vi.fn(),
    documentVersion: 0,
    returnFocus: null,
    recentKeys: [],
    recentBoards: [],
    currentBoard: 'root',
    onClose: vi.fn(),
    onOpenMaterial: vi.fn(),
    onOpenSection: vi.fn(),
    onOpenBoard: vi.fn(),
    ...overrides,
  };
  render(<WorkspaceSearchView {...props} />);
  return props;
}

const input = () => screen.getByRole('combobox', { name: /Find in workspace|Search materials and boards/ });
const options = () => screen.queryAllByRole('option');

/** Lets the debounce run out and every answered promise settle. */
async function settle(ms = SEARCH_DEBOUNCE_MS) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('workspace search dialog', () => {
  it('asks the native search once per settled query and opens the active result after closing itself', async () => {
    const search = vi.fn<SearchFunction>(async () => page(['n3']));
    const calls: string[] = [];
    const props = renderSearch({
      search,
      onClose: () => calls.push('close'),
      onOpenMaterial: (...args) => calls.push(`open ${JSON.stringify(args)}`),
    });
    fireEvent.change(input(), { target: { value: 'her' } });
    fireEvent.change(input(), { target: { value: 'heron 3' } });
    await settle();
    expect(search).toHaveBeenCalledTimes(1);
    expect(search).toHaveBeenCalledWith('heron 3', false);
    expect(options().map((option) => option.textContent)).toEqual(['Heron 3']);
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(calls).toEqual(['close', `open ${JSON.stringify(['n3', 'material:n3', 'heron 3', undefined, undefined])}`]);
    expect(props.onOpenBoard).not.toHaveBeenCalled();
  });

  it('moves the active result with the arrow keys, staying within the list', async () => {
    renderSearch({ search: async () => page(['n1', 'n2']) });
    fireEvent.change(input(), { target: { value: 'heron' } });
    await settle();
    const selected = () => options().findIndex((option) => option.getAttribute('aria-selected') === 'true');
    expect(selected()).toBe(0);
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    expect(selected()).toBe(0);
    for (let press = 0; press < 5; press += 1) fireEvent.keyDown(input(), { key: 'ArrowDown' });
    expect(selected()).toBe(options().length - 1);
  });

  it('pages natively with "Show more" when the index has more, and reveals forty more local results when it has not', async () => {
    const search = vi.fn<SearchFunction>(async (_query, _inbox, cursor) =>
      cursor === undefined ? page(['n1', 'n2'], { next_cursor: '40' }) : page(['n3']),
    );
    renderSearch({ search });
    fireEvent.change(input(), { target: { value: 'heron' } });
    await settle();
    // n0 is on the shown board and matched locally before the native hits.
    expect(options()).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', { name: 'Show more' }));
    await settle(0);
    expect(search).toHaveBeenLastCalledWith('heron', false, '40');
    expect(options().map((option) => option.textContent)).toEqual(['Heron 0', 'Heron 1', 'Heron 2', 'Heron 3']);
    expect(screen.queryByRole('button', { name: 'Show more' })).toBeNull();

    cleanup();
    renderSearch();
    fireEvent.change(input(), { target: { value: 'heron' } });
    expect(options()).toHaveLength(40);
    fireEvent.click(screen.getByRole('button', { name: 'Show more' }));
    expect(options()).toHaveLength(45);
  });

  it('falls back to the open workspace when the native search fails, and searches again after a rebuild', async () => {
    let fail = true;
    const search = vi.fn<SearchFunction>(async () => {
      if (fail) throw new Error('index gone');
      return page(['n7']);
    });
    const rebuild = vi.fn(async () => {
      fail = false;
      return null;
    });
    renderSearch({ search, rebuild }, 'content');
    fireEvent.change(input(), { target: { value: 'heron 7' } });
    await settle();
    expect(screen.getByText('The local index is unavailable. Showing results from the open workspace.')).toBeTruthy();
    expect(options().map((option) => option.textContent)).toContain('Heron 7');
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild index' }));
    await settle(0);
    await settle();
    expect(rebuild).toHaveBeenCalledTimes(1);
    expect(search).toHaveBeenCalledTimes(2);
    expect(screen.queryByText(/local index is unavailable/)).toBeNull();
  });

  it('asks again while PDF text is being indexed, and stops once it is done', async () => {
    let indexing = 2;
    const search = vi.fn<SearchFunction>(async () => {
      const pdf = { matches: [], indexing: indexing > 0, incomplete: false };
      indexing -= 1;
      return page([], { pdf });
    });
    renderSearch({ search }, 'content');
    fireEvent.change(input(), { target: { value: 'estuary' } });
    await settle();
    expect(screen.getByText('Indexing PDF text…')).toBeTruthy();
    for (let retry = 0; retry < 2; retry += 1) {
      await settle(INDEXING_RETRY_MS);
      await settle();
    }
    expect(search).toHaveBeenCalledTimes(3);
    expect(screen.queryByText('Indexing PDF text…')).toBeNull();
    expect(screen.getByText('No matches.')).toBeTruthy();
    await settle(INDEXING_RETRY_MS * 3);
    expect(search).toHaveBeenCalledTimes(3);
  });

  it('keeps the query within 160 characters and closes on Escape, giving the focus back', async () => {
    const opener = window.document.createElement('button');
    window.document.body.append(opener);
    const props = renderSearch({ returnFocus: opener });
    expect(input().getAttribute('maxLength')).toBe(String(QUERY_MAX_CHARS));
    fireEvent(screen.getByRole('dialog'), new Event('cancel'));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(window.document.activeElement).toBe(opener);
    opener.remove();
  });
});
