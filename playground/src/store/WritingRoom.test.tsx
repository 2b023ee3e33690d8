import type { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { materialLink, type WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import { buildDocument, buildMaterial, byId } from '../model/testing';
import { installDialogSupport } from '../shell/controls/testSupport';
import { WritingRoom, type WritingRoomProps } from './WritingRoom';

beforeAll(installDialogSupport);
afterEach(() => {
  cleanup();
  localStorage.clear();
});

const note = buildMaterial('note', 'note-1', { title: 'Plan [draft]', body: 'Apple pie. apple tart. APPLE jam.' });
const cited = buildMaterial('note', 'cited', { title: 'Memo' });
const workspace: WorkspaceDocument = buildDocument({ objects: byId(note, cited) });

function open(props: Partial<WritingRoomProps> = {}) {
  const drafts: Partial<Material>[] = [];
  const handlers = {
    onBegin: vi.fn(),
    onEnd: vi.fn(),
    onReference: vi.fn(),
    onExport: vi.fn(async () => true),
    onClose: vi.fn(),
  };
  const view = render(
    <WritingRoom document={workspace} material={note} onDraft={(_id, fields) => drafts.push(fields)} {...handlers} {...props} />,
  );
  const text = screen.getByRole('textbox', { name: 'Writing text' });
  const editor = (text as HTMLElement & { editor: Editor }).editor;
  return { view, text, editor, drafts, ...handlers };
}

describe('the writing room', () => {
  it('opens find on Ctrl+F from anywhere, counts matches and steps back around', () => {
    open();
    fireEvent.keyDown(document.body, { key: 'f', ctrlKey: true });
    const field = screen.getByRole('searchbox', { name: 'Search document' });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'apple' } });
    expect(screen.getByText('1 of 3')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(screen.getByText('3 of 3')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'pie.t' } });
    expect(screen.getByText('No matches')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Next match' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('exports the title escaped in the heading and as typed in the file name', async () => {
    const { onExport, onEnd } = open();
    fireEvent.click(screen.getByRole('button', { name: 'Export Markdown' }));
    await waitFor(() => expect(screen.getByText('Markdown exported.')).toBeTruthy(), { timeout: 60_000 });
    expect(onEnd).toHaveBeenCalled();
    expect(onExport).toHaveBeenCalledWith('Plan [draft].md', '# Plan \\[draft\\]\n\nApple pie. apple tart. APPLE jam.\n');
  });

  it('proposes an untitled document without a heading, and shows a failure as its text', async () => {
    const onExport = vi.fn(async () => Promise.reject(new Error('disk full')));
    open({ material: { ...note, title: ' ' }, onExport });
    fireEvent.click(screen.getByRole('button', { name: 'Export Markdown' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('disk full'), { timeout: 60_000 });
    expect(onExport).toHaveBeenCalledWith('Untitled.md', 'Apple pie. apple tart. APPLE jam.\n');
  });

  it('inserts a chosen reference as a link to the material and reports it as rich text', () => {
    const { editor, drafts, onBegin } = open();
    fireEvent.click(screen.getByRole('button', { name: 'Insert reference' }));
    const field = screen.getByRole('searchbox', { name: 'Find material to insert' });
    fireEvent.change(field, { target: { value: 'mem' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onBegin).toHaveBeenCalledWith('note-1');
    expect(screen.queryByRole('region', { name: 'Choose a reference' })).toBeNull();
    expect(JSON.stringify(editor.getJSON())).toContain(materialLink('cited'));
    expect(JSON.stringify(drafts.at(-1)?.richText)).toContain(materialLink('cited'));
  });

  it('comes back to the same scroll offset and selection on the same material', () => {
    const first = open();
    act(() => {
      first.editor.commands.setTextSelection({ from: 3, to: 8 });
    });
    const scroll = first.view.container.ownerDocument.querySelector('.writing-scroll')!;
    scroll.scrollTop = 40;
    fireEvent.scroll(scroll);
    first.view.unmount();
    const second = open();
    expect(second.editor.state.selection.from).toBe(3);
    expect(second.editor.state.selection.to).toBe(8);
    expect(document.querySelector('.writing-scroll')!.scrollTop).toBe(40);
  });

  it('lists headings in the outline, or says how to get one', () => {
    const { editor } = open();
    fireEvent.click(screen.getByRole('button', { name: 'Document outline' }));
    expect(screen.getByText('Add headings to build an outline.')).toBeTruthy();
    act(() => {
      editor.commands.setContent('<h2>Method</h2><p>x</p>', { emitUpdate: true });
    });
    const entry = screen.getByRole('button', { name: 'Method' });
    expect(entry.closest('li')?.dataset.level).toBe('2');
  });
});
