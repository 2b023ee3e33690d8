import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';
import { Dropdown, type DropdownOption, type DropdownProps } from './Dropdown';
import { installDialogSupport, installLayout, pressEscape, type LayoutBox } from './testSupport';

const boards: DropdownOption[] = [
  { value: 'root', label: 'Research' },
  { value: 'film', label: 'Film notes' },
  { value: 'archive', label: 'Archive', disabled: true },
  { value: 'fieldwork', label: 'Fieldwork' },
  { value: 'reading', label: 'Reading list' },
  { value: 'rushes', label: 'Rushes', disabled: true },
];

let buttonBox: LayoutBox = { left: 40, top: 100, width: 200, height: 35 };
let removeLayout = () => {};

beforeAll(() => {
  installDialogSupport();
  removeLayout = installLayout((element) => (element.getAttribute('role') === 'combobox' ? buttonBox : null));
});

afterAll(() => removeLayout());

afterEach(() => {
  cleanup();
  buttonBox = { left: 40, top: 100, width: 200, height: 35 };
});

function renderDropdown(props: Partial<DropdownProps> = {}) {
  const onChange = vi.fn();
  const onOpen = vi.fn();
  const user = userEvent.setup();
  render(<Dropdown label="Inbox destination board" options={boards} onChange={onChange} onOpen={onOpen} {...props} />);
  const button = screen.getByRole('combobox', { name: 'Inbox destination board' });
  return { user, button, onChange, onOpen };
}

function activeOption(button: HTMLElement): string | null {
  const id = button.getAttribute('aria-activedescendant');
  return id === null ? null : (document.getElementById(id)?.textContent ?? null);
}

describe('Dropdown markup', () => {
  it('is a combobox button that shows the placeholder and carries the value in a named field', () => {
    const { button } = renderDropdown({ name: 'board', required: true, className: 'wide', tone: 'dark', id: 'board-choice' });
    expect(button.tagName).toBe('BUTTON');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.id).toBe('board-choice');
    expect(button.className).toBe('mivora-dropdown wide');
    expect(button.dataset.tone).toBe('dark');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(button.getAttribute('aria-haspopup')).toBe('listbox');
    expect(button.getAttribute('aria-required')).toBe('true');
    expect(button.hasAttribute('aria-controls')).toBe(false);
    expect(button.querySelector('.mivora-dropdown-value')?.textContent).toBe('Choose an option');
    expect(button.querySelector('.mivora-dropdown-chevron')).not.toBeNull();
    const field = document.querySelector('input[name="board"]') as HTMLInputElement;
    expect(field.type).toBe('hidden');
    expect(field.value).toBe('');
  });

  it('opens its list on a click, with ids, states and a check on the selected option', async () => {
    const { user, button, onOpen } = renderDropdown({ defaultValue: 'film', id: 'board-choice' });
    expect(button.querySelector('.mivora-dropdown-value')?.textContent).toBe('Film notes');
    await user.click(button);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(button);
    const list = screen.getByRole('listbox', { name: 'Inbox destination board' });
    expect(list.parentElement).toBe(document.body);
    expect(list.id).toBe('board-choice-list');
    expect(list.className).toBe('mivora-dropdown-list');
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(button.getAttribute('aria-controls')).toBe(list.id);
    const options = within(list).getAllByRole('option');
    expect(options.map((option) => option.id)).toEqual(boards.map((_, index) => `board-choice-list-${index}`));
    expect(options[1]?.getAttribute('aria-selected')).toBe('true');
    expect(options[1]?.dataset.active).toBe('true');
    expect(options[1]?.dataset.value).toBe('film');
    expect(options[1]?.querySelector('svg')).not.toBeNull();
    expect(options[0]?.getAttribute('aria-selected')).toBe('false');
    expect(options[0]?.querySelector('svg')).toBeNull();
    expect(options[2]?.getAttribute('aria-disabled')).toBe('true');
    expect(activeOption(button)).toBe('Film notes');
    expect(list.style.left).toBe('40px');
    expect(list.style.top).toBe(`${100 + 35 + 6}px`);
    expect(list.style.width).toBe('200px');
  });

  it('chooses an option with a click and keeps it when uncontrolled', async () => {
    const { user, button, onChange } = renderDropdown({ name: 'board' });
    await user.click(button);
    await user.click(screen.getByRole('option', { name: 'Fieldwork' }));
    expect(onChange).toHaveBeenCalledWith('fieldwork');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(button.querySelector('.mivora-dropdown-value')?.textContent).toBe('Fieldwork');
    expect((document.querySelector('input[name="board"]') as HTMLInputElement).value).toBe('fieldwork');
    expect(document.activeElement).toBe(button);
  });

  it('a click on a disabled option does nothing, and the pointer never makes it active', async () => {
    const { user, button, onChange } = renderDropdown();
    await user.click(button);
    fireEvent.mouseMove(screen.getByRole('option', { name: 'Archive' }));
    expect(activeOption(button)).toBe('Research');
    fireEvent.mouseMove(screen.getByRole('option', { name: 'Reading list' }));
    expect(activeOption(button)).toBe('Reading list');
    await user.click(screen.getByRole('option', { name: 'Archive' }));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('shows "No options" for an empty list', async () => {
    const { user, button } = renderDropdown({ options: [] });
    await user.click(button);
    expect(screen.getByRole('listbox').querySelector('.mivora-dropdown-empty')?.textContent).toBe('No options');
  });

  it('a controlled dropdown shows its value and reports only a different choice', async () => {
    const { user, button, onChange } = renderDropdown({ value: 'reading' });
    await user.click(button);
    await user.click(screen.getByRole('option', { name: 'Reading list' }));
    expect(onChange).not.toHaveBeenCalled();
    await user.click(button);
    await user.click(screen.getByRole('option', { name: 'Research' }));
    expect(onChange).toHaveBeenCalledWith('root');
    expect(button.querySelector('.mivora-dropdown-value')?.textContent).toBe('Reading list');
  });

  it('a disabled dropdown neither opens nor sends its field', async () => {
    const { user, button, onOpen } = renderDropdown({ disabled: true, name: 'board' });
    expect(button).toHaveProperty('disabled', true);
    await user.click(button);
    expect(onOpen).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.querySelector('input[name="board"]')).toHaveProperty('disabled', true);
  });
});

describe('Dropdown keys', () => {
  it('Arrow Down opens on the selected option, then walks enabled options and stops at the end', async () => {
    const { user, button } = renderDropdown({ defaultValue: 'film' });
    button.focus();
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('listbox')).toBeTruthy();
    expect(activeOption(button)).toBe('Film notes');
    await user.keyboard('{ArrowDown}');
    expect(activeOption(button)).toBe('Fieldwork');
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}');
    expect(activeOption(button)).toBe('Reading list');
    await user.keyboard('{ArrowUp}{ArrowUp}');
    expect(activeOption(button)).toBe('Film notes');
  });

  it('Home and End open the list on the first or last enabled option', async () => {
    const { user, button } = renderDropdown({ defaultValue: 'film' });
    button.focus();
    await user.keyboard('{End}');
    expect(activeOption(button)).toBe('Reading list');
    await user.keyboard('{Home}');
    expect(activeOption(button)).toBe('Research');
  });

  it('Enter and Space open the list and choose the active option', async () => {
    const { user, button, onChange } = renderDropdown();
    button.focus();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('listbox')).toBeTruthy();
    await user.keyboard('{ArrowDown}{Enter}');
    expect(onChange).toHaveBeenLastCalledWith('film');
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.keyboard(' ');
    await user.keyboard('{ArrowDown} ');
    expect(onChange).toHaveBeenLastCalledWith('fieldwork');
  });

  it('Escape closes without choosing and does not reach the dialog around it', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    const onChange = vi.fn();
    render(
      <Dialog title="Place from Inbox" onClose={onClose}>
        <Dropdown label="Inbox destination board" options={boards} onChange={onChange} />
      </Dialog>,
    );
    const button = screen.getByRole('combobox');
    await user.click(button);
    const list = screen.getByRole('listbox');
    expect(list.parentElement).toBe(screen.getByRole('dialog'));
    await user.keyboard('{ArrowDown}');
    act(() => pressEscape(button));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    act(() => pressEscape(button));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Tab while open chooses the active option and lets the focus move on', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      <>
        <Dropdown label="Relationship type" options={boards} onChange={onChange} />
        <button type="button">Save</button>
      </>,
    );
    await user.click(screen.getByRole('combobox'));
    await user.keyboard('{ArrowDown}');
    await user.tab();
    expect(onChange).toHaveBeenCalledWith('film');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Save' }));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('ignores keys with Control or Command, and every key but Arrow Down with Alt', async () => {
    const { user, button } = renderDropdown();
    button.focus();
    await user.keyboard('{Control>}{ArrowDown}{/Control}{Meta>}{Home}f{/Meta}{Alt>}{ArrowUp}r{/Alt}');
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.keyboard('{Alt>}{ArrowDown}{/Alt}');
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('typing finds options: one letter cycles, two letters narrow', async () => {
    const { user, button } = renderDropdown();
    button.focus();
    await user.keyboard('{Enter}');
    await user.keyboard('r');
    expect(activeOption(button)).toBe('Reading list');
    await user.keyboard('r');
    expect(activeOption(button)).toBe('Research');
    await user.keyboard('r');
    expect(activeOption(button)).toBe('Reading list');
    await new Promise((resolve) => setTimeout(resolve, 750));
    await user.keyboard('f');
    expect(activeOption(button)).toBe('Film notes');
    await user.keyboard('ie');
    expect(activeOption(button)).toBe('Fieldwork');
  });

  it('typing on the closed button opens the list on the match', async () => {
    const { user, button, onOpen } = renderDropdown();
    button.focus();
    await user.keyboard('f');
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(activeOption(button)).toBe('Film notes');
  });
});

describe('Dropdown closing', () => {
  it('closes when the button loses the focus', async () => {
    const user = userEvent.setup();
    render(
      <>
        <Dropdown label="Capture destination" options={boards} />
        <input aria-label="Note" />
      </>,
    );
    await user.click(screen.getByRole('combobox'));
    await user.click(screen.getByRole('textbox'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes on a pointer press outside, but not on one inside the list', async () => {
    const { button } = renderDropdown();
    fireEvent.click(button);
    fireEvent.pointerDown(screen.getByRole('option', { name: 'Research' }));
    fireEvent.mouseDown(screen.getByRole('option', { name: 'Research' }));
    expect(screen.getByRole('listbox')).toBeTruthy();
    expect(document.activeElement).toBe(button);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes when its button scrolls out of view', async () => {
    const { button } = renderDropdown();
    fireEvent.click(button);
    expect(screen.getByRole('listbox')).toBeTruthy();
    buttonBox = { ...buttonBox, top: -200 };
    fireEvent.scroll(document);
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(button.getAttribute('aria-expanded')).toBe('false');
  });

  it('closes when it becomes disabled and stays closed when enabled again', () => {
    function Toggle() {
      const [disabled, setDisabled] = useState(false);
      return (
        <>
          <Dropdown label="Microphone" options={boards} disabled={disabled} />
          <button type="button" onMouseDown={(event) => event.preventDefault()} onClick={() => setDisabled(!disabled)}>
            Toggle
          </button>
        </>
      );
    }
    render(<Toggle />);
    fireEvent.click(screen.getByRole('combobox'));
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Toggle' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Toggle' }));
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
