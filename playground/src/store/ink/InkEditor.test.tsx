import type { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { materialLink } from '../../model/document';
import type { RichTextValue } from '../../model/material';
import { isValidRichText } from '../../model/richText';
import { InkEditor, type InkEditorProps, type InkValue } from './InkEditor';

afterEach(cleanup);

const bold = (text: string) => ({ type: 'text', text, marks: [{ type: 'bold' }] });
/** jsdom focuses only elements with a tab index; browsers focus any editable element. */
function focusable(box: HTMLElement): HTMLElement {
  box.tabIndex = 0;
  return box;
}

const storedNote: RichTextValue = {
  version: 1,
  doc: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'A ' }, bold('bold') as never] }] },
};

function mount(props: Partial<InkEditorProps> = {}) {
  let editor: Editor | undefined;
  const changes: InkValue[] = [];
  const view = render(
    <InkEditor
      value=""
      label="Note text"
      onChange={(value) => changes.push(value)}
      onEditor={(instance) => {
        editor = instance;
      }}
      {...props}
    />,
  );
  const box = screen.getByRole('textbox', { name: 'Note text' });
  return { view, box, changes, editor: () => editor!, lastChange: () => changes.at(-1) };
}

function paste(target: Element, data: Record<string, string>) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: { getData: (type: string) => data[type] ?? '', files: [], types: Object.keys(data) },
  });
  act(() => {
    target.dispatchEvent(event);
  });
}

describe('the value going in and out', () => {
  it('shows a stored value and reports body and value after an edit', () => {
    const { editor, lastChange } = mount({ value: 'A **bold**', richText: storedNote });
    expect(editor().getJSON()).toEqual(storedNote.doc);
    act(() => {
      editor().chain().focus('end').insertContent(' word').run();
    });
    const change = lastChange();
    expect(change?.body).toBe('A **bold word**');
    expect(isValidRichText(change?.richText)).toBe(true);
  });

  it('opens an invalid stored value on its body, and the first edit writes a fresh value', () => {
    const invalid = { version: 1, doc: { type: 'doc' } } as unknown as RichTextValue;
    const { editor, lastChange } = mount({ value: '# Plan\n\n- first', richText: invalid });
    expect(editor().getJSON().content?.map((node) => node.type)).toEqual(['heading', 'bulletList']);
    act(() => {
      editor().chain().focus('end').insertContent('!').run();
    });
    expect(lastChange()?.richText?.doc.content?.[0]).toEqual({ type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Plan' }] });
    expect(lastChange()?.body).toMatch(/^# Plan\n\n- first!\s*$/);
  });

  it('keeps only the body when the text cannot be held as a stored value', () => {
    const { editor, lastChange } = mount();
    const deep = { type: 'doc', content: [Array.from({ length: 45 }).reduce<object>((inner) => ({ type: 'blockquote', content: [inner] }), { type: 'paragraph', content: [{ type: 'text', text: 'deep' }] })] };
    act(() => {
      editor().commands.setContent(deep, { emitUpdate: true });
    });
    expect(lastChange()?.richText).toBeUndefined();
    expect(lastChange()?.body).toContain('deep');
  });

  it('follows changes from outside while unfocused, without reporting them', () => {
    const { view, editor, changes } = mount({ value: 'first' });
    view.rerender(<InkEditor value="**second**" label="Note text" onChange={(value) => changes.push(value)} />);
    expect(editor().getText()).toBe('second');
    expect(changes).toEqual([]);
  });

  it('drops a link whose address fails the link rule', () => {
    const { editor, lastChange } = mount();
    act(() => {
      editor().commands.setContent('<p><a href="javascript:alert(1)">run</a> <a href="https://e.org">web</a></p>', { emitUpdate: true });
    });
    const marks = lastChange()?.richText?.doc.content?.[0]?.content?.flatMap((node) => node.marks ?? []);
    expect(marks).toEqual([{ type: 'link', attrs: { href: 'https://e.org' } }]);
  });
});

describe('pasting', () => {
  it('reads a Markdown-looking plain text as a heading and a list', () => {
    const { box, editor } = mount();
    paste(box, { 'text/plain': '# Title\n- one\n- two' });
    expect(editor().getJSON().content?.map((node) => node.type)).toContain('bulletList');
    expect(editor().getJSON().content?.some((node) => node.type === 'heading')).toBe(true);
  });

  it('puts a text with a code fence in as it is', () => {
    const { box, editor } = mount();
    paste(box, { 'text/plain': '# Title\n```\ncode\n```' });
    expect(editor().getJSON().content?.some((node) => node.type === 'heading')).toBe(false);
    expect(editor().getText()).toContain('# Title');
  });

  it('cleans pasted HTML: tables unwrapped, images and scripts gone, bold kept, unsafe links plain, deep headings plain', () => {
    const { box, editor } = mount();
    paste(box, {
      'text/plain': 'x',
      'text/html': '<p><b>Strong</b><img src="x.png" alt="pic"><script>evil()</script></p><table><tr><td>cell</td></tr></table><h4>Four</h4><p><a href="ftp://e.org/f">file</a></p>',
    });
    const json = JSON.stringify(editor().getJSON());
    expect(editor().getJSON().content?.[0]?.content?.[0]).toEqual({ type: 'text', text: 'Strong', marks: [{ type: 'bold' }] });
    expect(editor().getText()).toContain('cell');
    expect(editor().getText()).toContain('Four');
    expect(json).not.toMatch(/evil|x\.png|ftp:|"image"|"heading"/);
  });

  it('puts Markdown characters in literally after Ctrl+Shift+V', () => {
    const { box, editor } = mount({ value: 'before after' });
    act(() => {
      editor().commands.focus();
      editor().commands.setTextSelection(8);
    });
    fireEvent.keyDown(box, { key: 'V', ctrlKey: true, shiftKey: true });
    paste(box, { 'text/plain': '**not bold**\n# not heading' });
    expect(editor().getJSON()).toEqual({
      type: 'doc',
      content: [
        { type: 'paragraph', content: [{ type: 'text', text: 'before **not bold**' }] },
        { type: 'paragraph', content: [{ type: 'text', text: '# not headingafter' }] },
      ],
    });
  });
});

describe('focus, keys and links', () => {
  it('begins on focus and ends on Escape', () => {
    const onBegin = vi.fn();
    const onEnd = vi.fn();
    const { box } = mount({ onBegin, onEnd });
    act(() => {
      focusable(box).focus();
    });
    expect(onBegin).toHaveBeenCalledTimes(1);
    expect(box.closest('.ink-editor')?.classList.contains('ink-focused')).toBe(true);
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it('keeps key presses from reaching the board underneath', () => {
    const boardKeys = vi.fn();
    const { box } = mount();
    box.ownerDocument.addEventListener('keydown', boardKeys);
    fireEvent.keyDown(box, { key: 'Delete' });
    box.ownerDocument.removeEventListener('keydown', boardKeys);
    expect(boardKeys).not.toHaveBeenCalled();
  });

  it('opens internal links through the host and leaves other links alone', () => {
    const onOpenReference = vi.fn();
    const body = `[quote](${materialLink('m-1', 'source')}) and [web](https://e.org)`;
    const { box } = mount({ value: body, onOpenReference });
    const [internal, web] = [...box.querySelectorAll('a')];
    expect(fireEvent.click(internal!)).toBe(false);
    expect(onOpenReference).toHaveBeenCalledWith('m-1', true);
    expect(fireEvent.click(web!)).toBe(true);
    expect(onOpenReference).toHaveBeenCalledTimes(1);
  });

  it('follows no internal link in read-only mode and takes no focus there', () => {
    const onOpenReference = vi.fn();
    const onBegin = vi.fn();
    const { box } = mount({ value: `[m](${materialLink('m-2')})`, readOnly: true, onOpenReference, onBegin });
    expect(fireEvent.click(box.querySelector('a')!)).toBe(false);
    act(() => {
      focusable(box).focus();
    });
    expect(box.ownerDocument.activeElement).not.toBe(box);
    expect(onOpenReference).not.toHaveBeenCalled();
    expect(onBegin).not.toHaveBeenCalled();
  });
});

describe('a render that reaches the screen late', () => {
  // A window whose views load on first use draws them in a render React may
  // spread over many tasks; the editor's library drops an editor made during
  // render that is not on the screen by its next timer. The timers are run
  // from inside the render, between the editor's render and its commit.
  function TimersRunBeforeCommit() {
    vi.runOnlyPendingTimers();
    return null;
  }

  it('comes up with a live editor, its label and its value, instead of failing the window', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let editor: Editor | undefined;
      render(
        <>
          <InkEditor value="A **bold**" richText={storedNote} label="Note text" onEditor={(instance) => (editor = instance)} />
          <TimersRunBeforeCommit />
        </>,
      );
      await act(async () => undefined);
      const box = screen.getByRole('textbox', { name: 'Note text' });
      expect(editor?.isDestroyed).toBe(false);
      expect(editor?.view.dom).toBe(box);
      expect(box.textContent).toBe('A bold');
    } finally {
      vi.useRealTimers();
    }
  });
});
