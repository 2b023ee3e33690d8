import { act, fireEvent } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { installLayout } from '../shell/controls/testSupport';
import { installBridgeDouble, type BridgeDouble } from '../shell/testing/bridgeDouble';

// Each test loads the page anew; the page of the test before must go, or its
// window listeners would answer this test's keys too.
const pageRoots = vi.hoisted(() => [] as { unmount(): void }[]);
vi.mock('react-dom/client', async (importOriginal) => {
  const client = await importOriginal<typeof import('react-dom/client')>();
  return {
    ...client,
    createRoot: (...args: Parameters<typeof client.createRoot>) => {
      const made = client.createRoot(...args);
      pageRoots.push(made);
      return made;
    },
  };
});

let double: BridgeDouble | undefined;
let root: HTMLElement;
let removeLayout = () => {};

beforeAll(() => {
  const buttonBox = { left: 20, top: 200, width: 200, height: 35 };
  removeLayout = installLayout((element) => (element.getAttribute('role') === 'combobox' ? buttonBox : null));
});

afterAll(() => removeLayout());

beforeEach(() => {
  vi.resetModules();
  root = document.createElement('div');
  root.id = 'root';
  document.body.append(root);
});

afterEach(() => {
  act(() => {
    for (const page of pageRoots.splice(0)) page.unmount();
  });
  double?.uninstall();
  double = undefined;
  root.remove();
});

async function loadCapturePage() {
  await act(async () => {
    await import('./capture');
  });
}

it('stays empty in an ordinary browser', async () => {
  await loadCapturePage();
  expect(root.childElementCount).toBe(0);
});

it('renders inside the window shell', async () => {
  double = installBridgeDouble();
  await loadCapturePage();
  expect(root.childElementCount).toBeGreaterThan(0);
});

async function renderWith(handlers: Record<string, (args: unknown) => unknown>) {
  double = installBridgeDouble();
  for (const [command, handler] of Object.entries(handlers)) double.handle(command, handler);
  await loadCapturePage();
  return double;
}

function destinationButton() {
  return root.querySelector('[role="combobox"]') as HTMLButtonElement;
}

async function openDestinations() {
  await act(async () => {
    fireEvent.click(destinationButton());
  });
  return [...document.querySelectorAll('[role="option"]')] as HTMLElement[];
}

async function destinationLabels() {
  const labels = (await openDestinations()).map((option) => option.textContent);
  await act(async () => {
    fireEvent.click(destinationButton());
  });
  return labels;
}

async function chooseDestination(label: string) {
  const option = (await openDestinations()).find((candidate) => candidate.textContent === label)!;
  await act(async () => {
    fireEvent.click(option);
  });
}

function button(name: string) {
  return [...root.querySelectorAll('button')].find(
    (candidate) => candidate.getAttribute('aria-label') === name || candidate.textContent === name,
  ) as HTMLButtonElement;
}

function noteField() {
  return root.querySelector('textarea') as HTMLTextAreaElement;
}

async function typeNote(text: string) {
  await act(async () => {
    fireEvent.change(noteField(), { target: { value: text } });
  });
}

async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    fireEvent.keyDown(noteField() ?? root.querySelector('main')!, { key, ...init });
  });
}

it('saves to the frozen board with one capture id, retrying with the same id', async () => {
  let fail = true;
  const bridge = await renderWith({
    quick_capture_target: () => ({ boardId: 'b1', name: 'Field notes', point: { x: 1, y: 2 } }),
    quick_capture_submit: () => {
      if (fail) {
        fail = false;
        throw 'this capture could not be saved';
      }
      return null;
    },
    quick_capture_close: () => null,
  });
  await typeNote('  ');
  expect(root.querySelector('button[type="submit"]')).toHaveProperty('disabled', true);
  await typeNote('A thought');
  await chooseDestination('Field notes');
  expect(root.querySelector('button[type="submit"]')?.textContent).toBe('Save to board');
  await press('Enter', { ctrlKey: true });
  expect(root.querySelector('[role="alert"]')?.textContent).toBe('this capture could not be saved');
  await press('Enter', { ctrlKey: true });
  const submits = bridge.callsTo('quick_capture_submit');
  expect(submits).toHaveLength(2);
  expect(submits[0]?.args).toEqual(submits[1]?.args);
  expect(submits[1]?.args).toMatchObject({
    body: 'A thought',
    details: { destination: { boardId: 'b1', name: 'Field notes', point: { x: 1, y: 2 } } },
  });
  expect(root.querySelector('[role="status"]')?.textContent).toBe(' Saved for Field notes');
  expect(root.querySelector('[role="status"] svg')).not.toBeNull();
});

it('without a target offers the Inbox, and Escape closes without saving', async () => {
  const bridge = await renderWith({ quick_capture_target: () => null, quick_capture_close: () => null });
  expect(await destinationLabels()).toEqual(['Inbox']);
  expect(root.querySelector('button[type="submit"]')?.textContent).toBe('Save to Inbox');
  await typeNote('kept out');
  await press('Escape');
  expect(bridge.callsTo('quick_capture_submit')).toHaveLength(0);
  expect(bridge.callsTo('quick_capture_close')).toHaveLength(1);
});

it('after saving, Done has the focus and Ctrl+Enter finishes wherever the focus is', async () => {
  const bridge = await renderWith({
    quick_capture_target: () => null,
    quick_capture_submit: () => null,
    quick_capture_close: () => null,
  });
  await typeNote('note');
  await press('Enter', { ctrlKey: true });
  expect(document.activeElement).toBe(button('Done'));
  // A click on the window's empty space leaves the focus with the page itself.
  (document.activeElement as HTMLElement).blur();
  await act(async () => {
    fireEvent.keyDown(document.body, { key: 'Enter', ctrlKey: true });
  });
  expect(bridge.callsTo('quick_capture_close')).toHaveLength(1);
});

it('shows why Open Inbox failed and stays open', async () => {
  const bridge = await renderWith({
    quick_capture_target: () => null,
    quick_capture_submit: () => null,
    quick_capture_open_inbox: () => {
      throw 'Workspace window is unavailable';
    },
    quick_capture_close: () => null,
  });
  await typeNote('note');
  await press('Enter', { ctrlKey: true });
  expect(root.querySelector('[role="status"]')?.textContent).toBe(' Saved to Inbox');
  const openInbox = button('Open Inbox');
  await act(async () => {
    fireEvent.click(openInbox);
  });
  expect(root.querySelector('[role="alert"]')?.textContent).toBe('Workspace window is unavailable');
  expect(bridge.callsTo('quick_capture_close')).toHaveLength(0);
});

interface FakeTransfer {
  files: File[];
  types: string[];
  getData(format: string): string;
}

function fakeTransfer(files: File[], data: Record<string, string> = {}): FakeTransfer {
  return {
    files,
    types: [...(files.length > 0 ? ['Files'] : []), ...Object.keys(data)],
    getData: (format) => data[format] ?? '',
  };
}

async function drop(transfer: FakeTransfer) {
  await act(async () => {
    fireEvent.drop(root.querySelector('form')!, { dataTransfer: transfer });
  });
}

const PDF = new File(['%PDF-1.4 tiny'], 'field report.pdf', { type: 'application/pdf' });
const PNG = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'heron.png', { type: 'image/png' });
const STORED_PDF = { hash: 'a'.repeat(64), mime: 'application/pdf' };
const STORED_PNG = { hash: 'b'.repeat(64), mime: 'image/png' };
const IMAGE_HTML = 'SourceURL:https://news.example/story\n<img src="https://cdn.example/heron.png">';

it('attaches the first dropped file, without an origin for a PDF, and saves it with an empty note', async () => {
  const bridge = await renderWith({
    quick_capture_target: () => null,
    put_original: () => STORED_PDF,
    quick_capture_submit: () => null,
  });
  await drop(fakeTransfer([PDF, PNG], { 'text/html': IMAGE_HTML }));
  expect(bridge.callsTo('put_original')).toHaveLength(1);
  expect(root.querySelector('.capture-attachment-name')?.getAttribute('title')).toBe('field report.pdf');
  expect(noteField().placeholder).toBe('Add a note…');
  expect(document.activeElement).toBe(noteField());
  await typeNote('   ');
  await press('Enter', { ctrlKey: true });
  expect(bridge.callsTo('quick_capture_submit')[0]?.args).toMatchObject({
    body: '   ',
    details: { original: { ...STORED_PDF, filename: 'field report.pdf' } },
  });
  expect(bridge.callsTo('quick_capture_submit')[0]?.args).not.toHaveProperty('details.original.origin');
});

it('attaches a pasted web image with where it came from, and Remove attachment drops it', async () => {
  const bridge = await renderWith({ quick_capture_target: () => null, put_original: () => STORED_PNG, quick_capture_submit: () => null });
  await act(async () => {
    fireEvent.paste(noteField(), { clipboardData: fakeTransfer([PNG], { 'text/html': IMAGE_HTML }) });
  });
  await typeNote('Heron at dawn');
  await act(async () => {
    fireEvent.click(button('Remove attachment'));
  });
  expect(root.querySelector('.capture-attachment')).toBeNull();
  await act(async () => {
    fireEvent.paste(noteField(), { clipboardData: fakeTransfer([PNG], { 'text/html': IMAGE_HTML }) });
  });
  await press('Enter', { ctrlKey: true });
  expect(bridge.callsTo('quick_capture_submit')[0]?.args).toEqual({
    id: expect.any(String),
    body: 'Heron at dawn',
    details: {
      original: {
        ...STORED_PNG,
        filename: 'heron.png',
        origin: { imageUrl: 'https://cdn.example/heron.png', pageUrl: 'https://news.example/story' },
      },
    },
  });
});

it('refuses an image the library stores as another type, and a drop during an upload', async () => {
  let finishUpload: (value: unknown) => void = () => {};
  const bridge = await renderWith({
    quick_capture_target: () => null,
    put_original: () => new Promise((resolve) => (finishUpload = resolve)),
  });
  await drop(fakeTransfer([PNG]));
  expect(root.querySelector('form')?.getAttribute('aria-busy')).toBe('true');
  await drop(fakeTransfer([PDF]));
  expect(bridge.callsTo('put_original')).toHaveLength(1);
  await act(async () => {
    finishUpload(STORED_PDF);
  });
  expect(root.querySelector('[role="alert"]')?.textContent).toBe('Error: Choose a supported image.');
  expect(root.querySelector('.capture-attachment')).toBeNull();
});

it('takes a dropped web link as the whole note, and leaves the note for other addresses', async () => {
  await renderWith({ quick_capture_target: () => null });
  await typeNote('draft');
  await drop(fakeTransfer([], { 'text/uri-list': 'ftp://files.example/a' }));
  await drop(fakeTransfer([], { 'text/uri-list': 'https://user:pw@files.example/a' }));
  expect(noteField().value).toBe('draft');
  await drop(fakeTransfer([], { 'text/uri-list': '# saved\r\nHTTPS://Example.com/path' }));
  expect(noteField().value).toBe('https://example.com/path');
});

it('attaches a picked file with the button; cancelling the picker keeps the attachment', async () => {
  let picked: unknown = { ...STORED_PDF, filename: 'minutes.pdf' };
  const bridge = await renderWith({ quick_capture_target: () => null, choose_original: () => picked });
  await act(async () => {
    fireEvent.click(button('Attach file'));
  });
  expect(bridge.callsTo('choose_original')[0]?.args).toEqual({ imagesOnly: false });
  picked = null;
  await act(async () => {
    fireEvent.click(button('Attach file'));
  });
  expect(root.querySelector('.capture-attachment-name')?.textContent).toBe('minutes.pdf');
  expect(button('Save to Inbox').disabled).toBe(false);
});
