import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Material } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { SourceEditing } from './SourceEditing';

const source = { id: 'src', kind: 'source', title: 'Heron notes', url: 'https://example.org/heron', body: 'old note' } as Material;

afterEach(cleanup);

function show(material: Material = source) {
  const onCommand = vi.fn((_command: Command) => true);
  const onVersion = vi.fn();
  render(<SourceEditing material={material} revision={undefined} hasTarget={false} onCommand={onCommand} onVersion={onVersion} />);
  return { onCommand, onVersion };
}

describe('editing a source from its reader', () => {
  it('keeps pasted article text with LF line ends as a new version and shows it', () => {
    const { onCommand, onVersion } = show();
    expect(screen.getByText('Save a copy of the article text to capture passages.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save article text' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Saved article text' }), { target: { value: 'One\r\nTwo\rThree' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save version' }));
    const command = onCommand.mock.calls[0]?.[0];
    expect(command).toMatchObject({ type: 'sourceRevision', revision: { sourceId: 'src', kind: 'article', title: 'Heron notes', text: 'One\nTwo\nThree' } });
    expect(onVersion).toHaveBeenCalledWith(command?.type === 'sourceRevision' ? command.revision.id : undefined);
    expect(screen.queryByRole('textbox', { name: 'Saved article text' })).toBeNull();
  });

  it('adds nothing for blank pasted text', () => {
    const { onCommand } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Save article text' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Saved article text' }), { target: { value: ' \r\n ' } });
    fireEvent.submit(screen.getByRole('textbox', { name: 'Saved article text' }).closest('form') as HTMLFormElement);
    expect(onCommand).not.toHaveBeenCalled();
  });

  it('saves trimmed details, keeping the old title when the new one is blank, and notes when they change', () => {
    const { onCommand } = show();
    fireEvent.change(screen.getByRole('textbox', { name: 'Title' }), { target: { value: '   ' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Author' }), { target: { value: ' A. Reed ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save details' }));
    expect(onCommand).toHaveBeenLastCalledWith({
      type: 'edit',
      id: 'src',
      fields: { title: 'Heron notes', sourceMetadata: { author: 'A. Reed', publisher: '', published: '' } },
    });
    const notes = screen.getByRole('textbox', { name: 'Reference notes' });
    fireEvent.blur(notes);
    expect(onCommand).toHaveBeenCalledTimes(1);
    fireEvent.change(notes, { target: { value: 'new note' } });
    fireEvent.blur(notes);
    expect(onCommand).toHaveBeenLastCalledWith({ type: 'edit', id: 'src', fields: { body: 'new note' } });
  });
});
