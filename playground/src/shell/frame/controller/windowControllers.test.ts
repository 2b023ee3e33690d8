import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Id } from '../../../model/document';
import { buildDocument, buildMaterial } from '../../../model/testing';
import type { BuiltBoard } from '../boardCreation';
import { SAVE_STATUS } from '../statusLine';
import { createWindowControllers, type WindowControllers, type WindowPage } from './windowControllers';

/** What the page has drawn so far: nothing when the controllers are made, as on a first drawing. */
interface Drawn {
  shell?: HTMLElement;
  imageInput?: HTMLInputElement;
  slotInput?: HTMLInputElement;
  selection: readonly Id[];
}

function laterPage(drawn: Drawn): WindowPage {
  return {
    shell: () => drawn.shell,
    imageInput: () => drawn.imageInput ?? null,
    slotInput: () => drawn.slotInput ?? null,
    selectedSection: () => undefined,
    selection: () => drawn.selection,
    runOnCanvas: () => undefined,
    openSearch: () => undefined,
    closeSearch: () => undefined,
    searchOpen: () => false,
    appearanceDefaults: () => ({}),
    reviewProjectExport: () => undefined,
  };
}

function browserWindow(drawn: Drawn = { selection: [] }): WindowControllers {
  return createWindowControllers({ mode: 'browser-only', engine: 'flow', initial: buildDocument() }, laterPage(drawn));
}

function fileInput(): HTMLInputElement {
  const input = document.createElement('input');
  input.type = 'file';
  return input;
}

afterEach(() => {
  window.localStorage.clear();
});

describe('createWindowControllers', () => {
  it('holds the document back from saving while a new board is made, and saves it once the board is done', async () => {
    const controllers = browserWindow();
    const { workspace, creation } = controllers;
    let failBuild: (failure: Error) => void = () => undefined;
    const built = new Promise<BuiltBoard>((_resolve, reject) => {
      failBuild = reject;
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const making = creation.create(() => built);

    workspace.saveRequested();
    expect(workspace.snapshot().saveStatus).not.toBe(SAVE_STATUS.savedInBrowser);

    failBuild(new Error('no board'));
    await making;
    workspace.saveRequested();
    expect(workspace.snapshot().saveStatus).toBe(SAVE_STATUS.savedInBrowser);
  });

  it.each<[string, (controllers: WindowControllers) => unknown, (drawn: Drawn, controllers: WindowControllers) => void]>([
    [
      'an image is chosen through the file input drawn since',
      ({ choosers }) => choosers.addImage({ x: 0, y: 0 }),
      (drawn) => expect(drawn.imageInput?.click).toHaveBeenCalledTimes(1),
    ],
    [
      "a card's empty slot is filled through the file input drawn since",
      ({ choosers }) => choosers.fillSlot(buildMaterial('image', 'card')),
      (drawn) => expect(drawn.slotInput?.click).toHaveBeenCalledTimes(1),
    ],
    [
      'the menu closed by key gives the focus to the menu button drawn since',
      ({ commands }) => commands.keyHost.run({ type: 'closeMenu' }),
      (drawn) => expect(document.activeElement).toBe(drawn.shell?.querySelector('.workspace-menu-button')),
    ],
    [
      "Organize cards opens with the canvas's selection as it is now",
      ({ organizer }) => organizer.open(),
      (_drawn, { views }) => expect(views.dialogs.organizeCards?.selection).toEqual(['pa', 'pb']),
    ],
  ])('reaches the page as it is when it acts: %s', (_name, act, check) => {
    const drawn: Drawn = { selection: [] };
    const controllers = browserWindow(drawn);
    drawn.imageInput = fileInput();
    drawn.slotInput = fileInput();
    vi.spyOn(drawn.imageInput, 'click').mockImplementation(() => undefined);
    vi.spyOn(drawn.slotInput, 'click').mockImplementation(() => undefined);
    drawn.shell = document.createElement('div');
    drawn.shell.innerHTML = '<button class="workspace-menu-button">Menu</button>';
    document.body.append(drawn.shell);
    drawn.selection = ['pa', 'pb'];

    act(controllers);

    check(drawn, controllers);
    drawn.shell.remove();
  });
});
