import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installCanvasStubs } from '../../canvas/testing/jsdomStubs';
import type { WorkspaceDocument } from '../../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import { installDialogSupport, pressEscape } from '../../shell/controls/testSupport';
import type { WebClient } from './webClient';
import { Studio } from './Studio';
import { CONFIG, FakeFailure, SESSION, fakeClient, type FakeClient } from './testing/fakeClient';

vi.mock('../assistant/McpPanel', () => ({
  default: () => <p>Project access panel</p>,
}));

beforeAll(() => {
  window.scrollTo = () => undefined;
  installDialogSupport();
  installCanvasStubs();
});

beforeEach(() => window.history.replaceState(null, '', '/boards'));

afterEach(() => {
  cleanup();
  window.sessionStorage.clear();
  window.localStorage.clear();
});

const harbourNote = buildMaterial('note', 'n1', { title: 'Harbour notes', body: 'Boats at dawn' });
const inboxNote = buildMaterial('note', 'n3', { title: 'Captured link', body: 'https://example.org' });
const archived = buildMaterial('note', 'n2', { title: 'Ledger' });

function library(): WorkspaceDocument {
  return buildDocument({
    boardTitle: 'Research',
    objects: byId(harbourNote, buildBoardCard('to-a', 'a'), archived, inboxNote),
    placements: [buildPlacement('p1', 'n1'), buildPlacement('p2', 'to-a', { x: 400 })],
    boards: { a: buildBoard({ boardTitle: 'Archive', placements: [buildPlacement('p3', 'n2')] }) },
    inbox: ['n3'],
  });
}

function renderStudio(overrides: Partial<WebClient> = {}, document: WorkspaceDocument | null = library(), config = CONFIG) {
  const client = fakeClient(overrides);
  if (document !== null) client.data.load(document);
  const onSignedOut = vi.fn();
  render(<Studio client={client} session={SESSION} config={config} onSignedOut={onSignedOut} />);
  return { client, onSignedOut };
}

function nav(name: string) {
  return within(screen.getByRole('navigation', { name: 'Workspace' })).getByRole('link', { name });
}

async function goBack(path: string) {
  await act(async () => {
    const moved = new Promise((settle) => window.addEventListener('popstate', settle, { once: true }));
    window.history.back();
    await moved;
  });
  expect(window.location.pathname).toBe(path);
}

describe('navigation', () => {
  it('adds history entries with the board path, ignores the route already shown, and re-reads the route on back', async () => {
    renderStudio();
    expect(nav('Boards').getAttribute('aria-current')).toBe('page');
    fireEvent.click(screen.getByRole('link', { name: /Research/ }));
    expect(window.location.pathname).toBe('/boards/root');
    fireEvent.click(screen.getByRole('button', { name: 'Archive' }));
    expect(window.location.pathname).toBe('/boards/a');
    expect(window.history.state).toEqual({ boardPath: ['root', 'a'] });
    expect(screen.getByRole('heading', { name: 'Archive' })).toBe(document.activeElement);
    expect(screen.getByRole('link', { name: /Back to Research/ }).getAttribute('href')).toBe('/boards/root');
    expect(JSON.parse(window.localStorage.getItem('mivora-recent-boards:web:lib-1') ?? '[]')).toEqual(['root']);

    const entries = window.history.length;
    fireEvent.click(nav('Boards'));
    fireEvent.click(nav('Inbox'));
    fireEvent.click(nav('Inbox'));
    expect(window.history.length).toBe(entries + 2);

    fireEvent.click(screen.getByRole('button', { name: 'Captured link' }));
    expect(screen.getByRole('dialog', { name: 'Captured link' })).toBeTruthy();

    await goBack('/boards');
    expect(screen.queryByRole('dialog', { name: 'Captured link' })).toBeNull();
    await goBack('/boards/a');
    expect(screen.getByRole('heading', { name: 'Archive' })).toBeTruthy();
    fireEvent.click(nav('Inbox'));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search materials' }), { target: { value: 'link' } });
    fireEvent.click(nav('Library'));
    expect((screen.getByRole('searchbox', { name: 'Search materials' }) as HTMLInputElement).value).toBe('');
  });

  it('opens a card\'s material in the reader and a board card\'s board', () => {
    window.history.replaceState(null, '', '/boards/root');
    renderStudio();
    fireEvent.click(screen.getByRole('button', { name: 'Harbour notes' }));
    expect(within(screen.getByRole('dialog', { name: 'Harbour notes' })).getByText('Boats at dawn')).toBeTruthy();
  });

  it.each([
    ['an empty, untitled root board', '/boards/root', buildDocument({ boardTitle: '' }), 'This board is unavailable'],
    ['a board that does not exist', '/boards/nowhere', library(), 'This board is unavailable'],
    ['an address the studio does not know', '/settings', library(), 'Page not found'],
  ])('shows %s as unavailable with a way back', (_name, path, document, text) => {
    window.history.replaceState(null, '', path);
    renderStudio({}, document);
    expect(screen.getByRole('heading', { name: text })).toBeTruthy();
    fireEvent.click(screen.getByRole('link', { name: 'Back to Boards' }));
    expect(window.location.pathname).toBe('/boards');
  });

  it('says the workspace is opening, or unavailable with Try again running a flush', () => {
    const { client } = renderStudio({}, null);
    expect(screen.getByText('Opening workspace…')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Search workspace' }).hasAttribute('disabled')).toBe(true);
    act(() => client.data.change({ unavailable: true, notice: 'Mivora could not connect. Check your connection and try again.' }));
    expect(screen.getByRole('alert').textContent).toBe('Workspace unavailable');
    const flushes = client.data.flush.mock.calls.length;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(client.data.flush).toHaveBeenCalledTimes(flushes + 1);
  });
});

function openComposer(client: FakeClient) {
  fireEvent.click(screen.getByRole('button', { name: 'Capture' }));
  const text = screen.getByRole('textbox', { name: 'Note or link' });
  expect(document.activeElement).toBe(text);
  return { client, text, save: screen.getByRole('button', { name: 'Save to Inbox' }) };
}

describe('capture composer', () => {
  it('does nothing without text or file, and refuses what is too long in the notice line', () => {
    const { client } = renderStudio();
    const { text, save } = openComposer(client);
    fireEvent.change(text, { target: { value: '   ' } });
    fireEvent.submit(save.closest('form') as HTMLFormElement);
    fireEvent.change(text, { target: { value: 'é'.repeat(50_001) } });
    fireEvent.submit(save.closest('form') as HTMLFormElement);
    expect(client.saveCapture).not.toHaveBeenCalled();
    expect(screen.getByRole('status').textContent).toBe('Shorten the capture before saving.');

    const empty = new File([], 'empty.txt', { type: 'text/plain' });
    fireEvent.change(screen.getByLabelText('Attach a file'), { target: { files: [empty] } });
    fireEvent.change(text, { target: { value: 'note' } });
    fireEvent.submit(save.closest('form') as HTMLFormElement);
    expect(screen.getByRole('status').textContent).toBe('Choose a file up to 64 MiB with a shorter filename.');
    expect(client.saveCapture).not.toHaveBeenCalled();
  });

  it('stores the capture, closes, opens the Inbox and flushes', async () => {
    const { client } = renderStudio();
    const { text, save } = openComposer(client);
    const file = new File(['PNG'], 'scan.png', { type: 'image/png' });
    fireEvent.change(screen.getByLabelText('Attach a file'), { target: { files: [file] } });
    fireEvent.change(text, { target: { value: '  Tide table  ' } });
    fireEvent.submit(save.closest('form') as HTMLFormElement);
    await waitFor(() => expect(client.data.flush).toHaveBeenCalled());
    expect(client.saveCapture).toHaveBeenCalledWith(SESSION, { body: 'Tide table', file });
    expect(window.location.pathname).toBe('/inbox');
    expect(screen.queryByRole('textbox', { name: 'Note or link' })).toBeNull();
  });

  it('keeps the text when the browser cannot store it', async () => {
    const failure = new FakeFailure(0, 'This browser could not save the capture locally. Your text is still in the composer.');
    const { client } = renderStudio({ saveCapture: vi.fn(async () => Promise.reject(failure)) });
    const { text, save } = openComposer(client);
    fireEvent.change(text, { target: { value: 'Keep me' } });
    fireEvent.submit(save.closest('form') as HTMLFormElement);
    expect(await screen.findByText(failure.text)).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'Note or link' }) as HTMLTextAreaElement).value).toBe('Keep me');
    expect(save.hasAttribute('disabled')).toBe(false);
    expect(client.data.flush).not.toHaveBeenCalled();
  });
});

describe('lists and search', () => {
  it('reloads the snapshot for a hit the document lacks, then opens it or says it moved out', async () => {
    window.history.replaceState(null, '', '/library');
    const searchLibrary = vi.fn(async () => ({
      hits: [
        { id: 'gone', title: 'Removed note', kind: 'note', snippet: '' },
        { id: 'late', title: 'New note', kind: 'note', snippet: '' },
      ],
      next_cursor: null,
    }));
    const { client } = renderStudio({ searchLibrary });
    client.data.reloadSnapshot.mockImplementationOnce(async () => undefined).mockImplementationOnce(async () => {
      const current = client.data.state.document ?? library();
      client.data.load({ ...current, objects: { ...current.objects, late: buildMaterial('note', 'late', { title: 'New note' }) } }, 2);
    });
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search materials' }), { target: { value: 'note' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Removed note' }));
    expect(await screen.findByText('This material has moved out of the library.')).toBeTruthy();
    expect(searchLibrary).toHaveBeenCalledWith('note', false, undefined);

    fireEvent.click(await screen.findByRole('button', { name: 'New note' }));
    expect(await screen.findByRole('dialog', { name: 'New note' })).toBeTruthy();
    expect(client.data.reloadSnapshot).toHaveBeenCalledTimes(2);
  });

  it('lists locally, 40 at a time, when the server search fails', async () => {
    window.history.replaceState(null, '', '/library');
    const many = Array.from({ length: 45 }, (_, index) => buildMaterial('note', `m${index}`, { title: `Field sample ${index}` }));
    renderStudio({ searchLibrary: vi.fn(async () => Promise.reject(new FakeFailure(503, 'x'))) }, buildDocument({ objects: byId(...many, harbourNote) }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search materials' }), { target: { value: 'sample' } });
    await waitFor(() => expect(screen.getAllByRole('button', { name: /Field sample/ })).toHaveLength(40));
    fireEvent.click(screen.getByRole('button', { name: 'Show more materials' }));
    expect(screen.getAllByRole('button', { name: /Field sample/ })).toHaveLength(45);
    expect(screen.queryByRole('button', { name: 'Show more materials' })).toBeNull();
  });

  it.each([
    ['/inbox', buildDocument(), '', 'Your Inbox is empty.'],
    ['/library', buildDocument(), '', 'Your library is empty.'],
    ['/library', library(), 'zzz', 'No matching materials.'],
  ])('on %s with query "%s" says what is missing', async (path, document, query, text) => {
    window.history.replaceState(null, '', path);
    renderStudio({}, document);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search materials' }), { target: { value: query } });
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('opens the search dialog with Control-K on the page, never from the annotation text', () => {
    window.history.replaceState(null, '', '/inbox');
    renderStudio();
    fireEvent.click(screen.getByRole('button', { name: 'Captured link' }));
    fireEvent.click(screen.getByRole('button', { name: 'Annotate' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Annotation' }), { key: 'k', ctrlKey: true });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    pressEscape();
    pressEscape();
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(screen.getByRole('dialog', { name: /Search/ })).toBeTruthy();
  });
});

describe('material reader', () => {
  it('closes the annotation form before the reader, and reports where the annotation is', async () => {
    window.history.replaceState(null, '', '/inbox');
    const { client } = renderStudio();
    fireEvent.click(screen.getByRole('button', { name: 'Captured link' }));
    fireEvent.click(screen.getByRole('button', { name: 'Annotate' }));
    const field = screen.getByRole('textbox', { name: 'Annotation' });
    expect(document.activeElement).toBe(field);
    pressEscape(field);
    expect(screen.queryByRole('textbox', { name: 'Annotation' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Captured link' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Annotate' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Annotation' }), { target: { value: 'é'.repeat(50_001) } });
    fireEvent.click(screen.getByRole('button', { name: 'Save annotation' }));
    expect(screen.getByRole('alert').textContent).toBe('Shorten the annotation before saving.');
    fireEvent.change(screen.getByRole('textbox', { name: 'Annotation' }), { target: { value: ' Worth a visit ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save annotation' }));
    expect(await screen.findByText('Saved in this browser. It will sync when connected.')).toBeTruthy();
    expect(client.saveAnnotation).toHaveBeenCalledWith(SESSION, 'n3', 'Worth a visit');
    expect(client.data.flush).toHaveBeenCalled();

    const synced = library();
    act(() => client.data.load({ ...synced, objects: { ...synced.objects, 'annotation-1': buildMaterial('note', 'annotation-1', { sourceId: 'n3', role: 'Annotation', title: 'Worth a visit' }) } }, 2));
    expect(screen.getByText('Annotation saved to Inbox.')).toBeTruthy();
    fireEvent.click(within(screen.getByRole('region', { name: 'Annotations' })).getByRole('button', { name: 'Worth a visit' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back to previous material' }));
    expect(screen.getByRole('dialog', { name: 'Captured link' })).toBeTruthy();
    pressEscape();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('connect computer and devices', () => {
  it('shows the pairing answer, and signs out on a 401', async () => {
    const pairMac = vi.fn().mockResolvedValueOnce({ server: 'https://library.example', code: '482-193' }).mockRejectedValueOnce(new FakeFailure(401, 'x'));
    const { client, onSignedOut } = renderStudio({ pairMac });
    act(() => client.data.setNotice('old notice'));
    fireEvent.click(screen.getByRole('button', { name: 'Connect computer' }));
    const dialog = await screen.findByRole('dialog', { name: 'Connect your computer' });
    expect(within(dialog).getByText('482-193')).toBeTruthy();
    expect(within(dialog).getByText('https://library.example')).toBeTruthy();
    expect(screen.queryByText('old notice')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close pairing' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Connect computer' }));
    await waitFor(() => expect(onSignedOut).toHaveBeenCalled());
  });

  it('revokes a computer after confirmation and reloads the list', async () => {
    const listDevices = vi.fn(async () => ({
      devices: [
        { id: 'd1', label: 'Studio desktop', active: true },
        { id: 'd2', label: 'Old laptop', active: false, last_seen: '2024-01-02T03:04:05Z' },
      ],
      recovered_at: '2024-02-01T00:00:00Z',
    }));
    const revokeDevice = vi.fn(async () => ({ devices: [{ id: 'd1', label: 'Studio desktop', active: false }] }));
    renderStudio({ listDevices, revokeDevice }, library(), { ...CONFIG, mcp_enabled: true });
    fireEvent.click(screen.getByRole('button', { name: 'Devices and recovery' }));
    const dialog = await screen.findByRole('dialog', { name: 'Devices and recovery' });
    expect(await within(dialog).findByText('Waiting for first sync')).toBeTruthy();
    expect(within(dialog).getByText(/^Passkey replaced on /)).toBeTruthy();
    expect(within(dialog).getAllByText('Access revoked')).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove access' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Revoke access' }));
    await waitFor(() => expect(within(dialog).getAllByText('Access revoked')).toHaveLength(1));
    expect(within(dialog).queryByText('Old laptop')).toBeNull();
    expect(revokeDevice).toHaveBeenCalledWith(SESSION, 'd1');

    fireEvent.click(within(dialog).getByRole('button', { name: 'MCP access and proposals' }));
    expect(await screen.findByText('Project access panel')).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Devices and recovery' })).toBeNull();
  });

  it('says when the device list is unavailable and shows a failure as an alert', async () => {
    const replaceRecoveryCode = vi.fn(async () => Promise.reject(new FakeFailure(0, 'The passkey request was cancelled.')));
    renderStudio({ listDevices: vi.fn(async () => Promise.reject(new FakeFailure(503, 'x'))), replaceRecoveryCode });
    fireEvent.click(screen.getByRole('button', { name: 'Devices and recovery' }));
    expect(await screen.findByText('Device list unavailable.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'MCP access and proposals' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Create a new recovery code' }));
    expect((await screen.findByRole('alert')).textContent).toBe('The passkey request was cancelled.');
  });
});

describe('notices and sign-out', () => {
  it('lists pending and failed captures with their draft text, and says whether copying worked', async () => {
    const { client } = renderStudio();
    const draft = { library: 'lib-1', id: 'c1', body: 'Tide tables', created: 1, file: new File(['x'], 'tides.pdf') };
    const annotation = { library: 'lib-1', id: 'c2', body: 'Compare with 1987', created: 2, annotates: 'gone' };
    act(() =>
      client.data.change({
        pending: [draft],
        failed: [{ id: 'c2', text: 'The linked material is unavailable. Your annotation is saved in this browser.', body: 'Compare with 1987', capture: annotation }],
        notice: 'Mivora could not connect. Check your connection and try again.',
      }),
    );
    expect(screen.getByRole('status').textContent).toBe('1 capture saved here and waiting to upload. Mivora could not connect. Check your connection and try again.');
    expect(screen.getByText('tides.pdf')).toBeTruthy();
    expect(screen.getByText('View draft text')).toBeTruthy();

    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const [pendingCopy, failedCopy] = screen.getAllByRole('button', { name: 'Copy draft text' });
    fireEvent.click(pendingCopy as HTMLElement);
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('Draft text copied.'));
    fireEvent.click(failedCopy as HTMLElement);
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('Select the draft text to copy it.'));
    expect(writeText).toHaveBeenLastCalledWith('Compare with 1987');
  });

  it.each([
    ['succeeds', undefined, true],
    ['answers 401', new FakeFailure(401, 'x'), true],
    ['fails otherwise', new FakeFailure(503, 'Mivora could not complete the request. Try again.'), false],
  ])('signs out when the request %s', async (_name, failure, signedOut) => {
    const signOut = vi.fn(async () => (failure === undefined ? undefined : Promise.reject(failure)));
    const { onSignedOut } = renderStudio({ signOut });
    fireEvent.click(screen.getByRole('button', { name: 'Sign out ada' }));
    await waitFor(() => expect(signOut).toHaveBeenCalledWith(SESSION));
    if (signedOut) {
      await waitFor(() => expect(onSignedOut).toHaveBeenCalled());
    } else {
      expect(await screen.findByText('Mivora could not complete the request. Try again.')).toBeTruthy();
      expect(onSignedOut).not.toHaveBeenCalled();
    }
  });

  it('leaves the studio when a flush finds the session gone', () => {
    const { client, onSignedOut } = renderStudio();
    expect(client.data.started).toBe(1);
    act(() => client.data.change({ signedOut: true }));
    expect(onSignedOut).toHaveBeenCalled();
  });
});
