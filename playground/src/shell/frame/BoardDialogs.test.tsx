// The board dialogs and the card-slot picker in the whole frame: what each
// one commits, stores, opens and announces.

import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { boardOf, type WorkspaceDocument } from '../../model/document';
import { buildBoard, buildDocument, buildMaterial, buildPlacement, buildSection, byId } from '../../model/testing';
import { installDialogSupport, installLayout } from '../controls/testSupport';
import { readPageOptions } from '../runMode';
import { installBridgeDouble, settle, type BridgeDouble } from '../testing/bridgeDouble';
import { loadOnDemandModules } from '../testing/onDemandModules';

type AppModule = typeof import('./App');

let double: BridgeDouble;
let app: AppModule;
let removeLayout = () => {};
// Lists open only where they fit, so their buttons get a place on the page.
const COMBOBOX_BOX = { left: 40, top: 100, width: 200, height: 35 };

// A fresh module graph imports slowly on a loaded machine; the limit only bounds a hung import.
const IMPORT_LIMIT_MS = 120_000;
vi.setConfig({ testTimeout: 60_000 });

beforeEach(async () => {
  vi.resetModules();
  installDialogSupport();
  removeLayout = installLayout((element) => (element.getAttribute('role') === 'combobox' ? COMBOBOX_BOX : null));
  double = installBridgeDouble();
  double.handle('check_for_updates_on_launch', () => null);
  let revision = 0;
  double.handle('save_workspace', () => {
    revision += 1;
    return revision;
  });
  app = await import('./App');
  await loadOnDemandModules();
}, IMPORT_LIMIT_MS);

afterEach(() => {
  cleanup();
  removeLayout();
  double.uninstall();
  window.localStorage.clear();
});

function lastSaved(): WorkspaceDocument {
  const call = double.callsTo('save_workspace').at(-1);
  if (call === undefined) throw new Error('nothing was saved');
  return (call.args as { readonly document: WorkspaceDocument }).document;
}

function announced(): string {
  return document.querySelector('.sr-only[role="status"]')?.textContent ?? '';
}

async function openApp(initial: WorkspaceDocument, query = '') {
  await act(async () => {
    render(<app.App mode="desktop" options={readPageOptions(query)} initial={initial} />);
  });
  await act(settle);
}

async function click(element: HTMLElement) {
  await act(async () => fireEvent.click(element));
  await act(settle);
}

/** Chooses from a list as a person does, so the list's button holds the focus while it is open. */
async function choose(combobox: HTMLElement, option: string) {
  const user = userEvent.setup();
  if (combobox.getAttribute('aria-expanded') !== 'true') await user.click(combobox);
  await user.click(screen.getByRole('option', { name: option }));
  await act(settle);
}

const twoBoards = buildDocument({
  boardTitle: 'Field notes',
  objects: byId(buildMaterial('note', 'n1', { title: 'Tide' }), buildMaterial('note', 'n2', { title: 'Wind' })),
  placements: [buildPlacement('p-n1', 'n1', { w: 300, h: 200 }), buildPlacement('p-n2', 'n2', { x: 400, w: 300, h: 200 })],
  boards: { archive: buildBoard({ boardTitle: 'Archive', sections: [buildSection('s-old', { title: 'Old' })] }) },
  projects: { pa: { id: 'pa', title: 'Archive', rootBoardId: 'archive' } },
});

async function openOrganizeCards() {
  await click(screen.getByRole('button', { name: 'Board options' }));
  await click(screen.getByRole('menuitem', { name: 'Organize cards…' }));
  return screen.getByRole('dialog', { name: 'Organize cards' });
}

describe('the arrange dialog', () => {
  it('applies typed numbers from the outline as one geometry change, and says so', async () => {
    await openApp(twoBoards, '?organize-cards');
    const outline = await openOrganizeCards();
    await click(within(outline).getByRole('button', { name: 'Arrange Tide' }));
    const arrange = screen.getByRole('dialog', { name: 'Arrange Tide' });
    await act(async () => fireEvent.change(within(arrange).getByRole('spinbutton', { name: 'Width' }), { target: { value: '420' } }));
    await act(async () => fireEvent.change(within(arrange).getByRole('spinbutton', { name: 'Rotation' }), { target: { value: '-12.5' } }));
    await click(within(arrange).getByRole('button', { name: 'Apply placement' }));

    expect(screen.queryByRole('dialog', { name: 'Arrange Tide' })).toBeNull();
    expect(lastSaved().placements.find((each) => each.id === 'p-n1')).toMatchObject({ x: 0, y: 0, w: 420, h: 200, rotation: -12.5 });
    expect(lastSaved().localHistory?.past).toHaveLength(1);
    expect(announced()).toBe('Placement updated · Undo restores its position and size');
  });

  it('moves a placement to the chosen board, opens that board with it selected and says so', async () => {
    const oneCard = { ...twoBoards, placements: [buildPlacement('p-n1', 'n1')] };
    await openApp(oneCard);
    await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
    const inspector = screen.getByRole('region', { name: 'Selection inspector' });
    await click(within(inspector).getByRole('button', { name: 'Placement properties' }));
    await click(screen.getByRole('button', { name: 'Move to board…' }));
    const move = screen.getByRole('dialog', { name: 'Move to board' });
    expect(within(move).queryByRole('button', { name: 'Apply placement' })).toBeNull();

    // Without a choice the button opens the list instead of moving anything.
    await click(within(move).getByRole('button', { name: 'Move placement' }));
    const list = within(move).getByRole('combobox', { name: 'Move to board' });
    expect(list.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getAllByRole('option').map((each) => each.textContent)).toEqual(['Archive']);
    await choose(list, 'Archive');
    await click(within(move).getByRole('button', { name: 'Move placement' }));

    expect(screen.queryByRole('dialog', { name: 'Move to board' })).toBeNull();
    expect((screen.getByRole('textbox', { name: 'Board name' }) as HTMLInputElement).value).toBe('Archive');
    const saved = lastSaved();
    expect(boardOf(saved, 'archive')?.placements.map((each) => each.id)).toEqual(['p-n1']);
    expect(boardOf(saved, 'root')?.placements).toEqual([]);
    expect(screen.getByRole('region', { name: 'Selection inspector' })).toBeTruthy();
    expect(announced()).toBe('Placement moved · Undo returns it to its previous board');
  });
});

describe('"Organize cards" on a selection', () => {
  it('stacks the checked cards, keeping the focus inside the dialog', async () => {
    await openApp(twoBoards, '?organize-cards');
    const outline = await openOrganizeCards();
    await click(within(outline).getByRole('checkbox', { name: 'Select Tide' }));
    await click(within(outline).getByRole('checkbox', { name: 'Select Wind' }));
    const actions = within(outline).getByRole('group', { name: 'Board selection actions' });
    expect(actions.textContent).toContain('2 selected');
    await click(within(actions).getByRole('button', { name: 'Stack selection' }));

    const stacked = lastSaved().placements;
    expect(stacked[0]?.stackId).toBeDefined();
    expect(stacked[1]?.stackId).toBe(stacked[0]?.stackId);
    expect(outline.contains(document.activeElement)).toBe(true);
    expect(within(outline).getByRole('group', { name: 'Board selection actions' }).textContent).toContain('1 selected');
  });
});

describe('"Place from Inbox"', () => {
  it('places the waiting material on the chosen board and section, then opens the board', async () => {
    const waiting = {
      ...twoBoards,
      objects: { ...twoBoards.objects, ...byId(buildMaterial('note', 'n9', { title: 'Gull count' })) },
      inbox: ['n9'],
    };
    await openApp(waiting);
    await click(screen.getByRole('button', { name: 'More board options' }));
    await click(screen.getByRole('menuitem', { name: /^Inbox/ }));
    await click(screen.getByRole('button', { name: 'Place Gull count on a board' }));
    const dialog = screen.getByRole('dialog', { name: 'Place from Inbox' });
    await choose(within(dialog).getByRole('combobox', { name: 'Inbox destination board' }), 'Archive');
    await choose(within(dialog).getByRole('combobox', { name: 'Inbox destination section' }), 'Old');
    await click(within(dialog).getByRole('button', { name: 'Place' }));

    expect(screen.queryByRole('dialog', { name: 'Place from Inbox' })).toBeNull();
    expect((screen.getByRole('textbox', { name: 'Board name' }) as HTMLInputElement).value).toBe('Archive');
    const saved = lastSaved();
    expect(saved.inbox ?? []).toEqual([]);
    expect(boardOf(saved, 'archive')?.placements).toEqual([expect.objectContaining({ objectId: 'n9', w: 315, h: 180 })]);
    expect(announced()).toBe('Moved from Inbox');
  });
});

describe('the interaction guide', () => {
  it('opens "Board controls" from the board header and ends with where the workspace is kept', async () => {
    await openApp(twoBoards);
    await click(screen.getByRole('button', { name: 'Interaction guide' }));
    const guide = screen.getByRole('dialog', { name: 'Board controls' });
    const paragraphs = [...guide.querySelectorAll('.help-body p')].map((each) => each.textContent);
    expect(paragraphs).toHaveLength(7);
    expect(paragraphs.at(-1)).toBe('Your workspace saves on this computer, including when you work offline.');
  });
});

describe('filling an empty card slot', () => {
  const slots = buildDocument({
    boardTitle: 'Template',
    objects: byId(
      buildMaterial('file', 'f1', { title: 'Attachment', slot: true }),
      buildMaterial('image', 'i1', { title: 'Picture', slot: true }),
    ),
    placements: [buildPlacement('p-f1', 'f1'), buildPlacement('p-i1', 'i1', { x: 400 })],
  });

  async function attach(slotButton: string, file: File) {
    await click(within(document.querySelector<HTMLElement>(`[data-object="${slotButton === 'Attach file' ? 'f1' : 'i1'}"]`)!).getByRole('button', { name: slotButton }));
    const input = screen.getByLabelText<HTMLInputElement>('Attach to card');
    await act(async () => fireEvent.change(input, { target: { files: [file] } }));
    await act(settle);
    return input;
  }

  it('stores the chosen file and gives it to the card that asked', async () => {
    double.handle('put_original', () => ({ hash: 'd'.repeat(64), mime: 'application/pdf' }));
    await openApp(slots);
    const input = await attach('Attach file', new File([new Uint8Array([37])], 'tides.pdf', { type: 'application/pdf' }));
    expect(input.accept).toBe('');
    expect(lastSaved().objects.f1).toMatchObject({ mediaHash: 'd'.repeat(64), mediaType: 'application/pdf', filename: 'tides.pdf' });
    expect(lastSaved().objects.i1?.mediaHash).toBeUndefined();
  });

  it('takes only images for an image card, and leaves it empty when given anything else', async () => {
    double.handle('put_original', () => ({ hash: 'e'.repeat(64), mime: 'application/pdf' }));
    await openApp(slots);
    const input = await attach('Add image', new File([new Uint8Array([37])], 'tides.pdf', { type: 'application/pdf' }));
    expect(input.accept).toBe('image/*');
    expect(double.callsTo('put_original')).toHaveLength(0);
    expect(double.callsTo('save_workspace').every((call) => (call.args as { document: WorkspaceDocument }).document.objects.i1?.mediaHash === undefined)).toBe(true);
  });
});
