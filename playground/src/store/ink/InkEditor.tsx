// The one rich-text editor of notes and documents, on board cards, in the
// material reader and in the writing room. It reports the plain Markdown body
// and the stored rich-text value after every change; when and how to save them
// is the host's business.

import type { Editor } from '@tiptap/core';
import { Markdown } from '@tiptap/markdown';
import { Fragment, Slice } from '@tiptap/pm/model';
import type { EditorView } from '@tiptap/pm/view';
import { EditorContent, useEditor } from '@tiptap/react';
import { useEffect, useRef, useState, type SyntheticEvent } from 'react';
import { parseMaterialLink, type Id } from '../../model/document';
import type { RichTextValue } from '../../model/material';
import { toStoredRichText } from '../../model/richText';
import { MARKDOWN_INDENTATION, inkExtensions } from './inkExtensions';
import { initialEditorDoc, looksLikeMarkdown, markdownToRichText, plainTextDocument, richTextToMarkdown } from './inkText';
import { sanitizePastedHtml } from './sanitizePastedHtml';
import './ink.css';

export interface InkValue {
  readonly body: string;
  /** Absent when the text cannot be held as a valid stored value; the body alone then carries it. */
  readonly richText?: RichTextValue;
}

export type InkFormatting = 'selection' | 'toolbar';

export interface InkEditorProps {
  readonly value: string;
  readonly richText?: RichTextValue | undefined;
  readonly label: string;
  readonly placeholder?: string;
  readonly className?: string;
  readonly autoFocus?: boolean;
  readonly readOnly?: boolean;
  readonly formatting?: InkFormatting;
  readonly onBegin?: () => void;
  readonly onChange?: (value: InkValue) => void;
  readonly onEnd?: () => void;
  readonly onMeasure?: (height: number) => void;
  readonly onOpenReference?: (materialId: Id, source: boolean) => void;
  readonly onEditor?: (editor: Editor | undefined) => void;
}

const DEFAULT_PLACEHOLDER = 'Write a thought…';
/** Room below the last line, so a card grown to fit never clips the caret. */
const MEASURE_SLACK_PX = 28;

/** The body and stored value of the editor's current content. */
export function inkValueOf(editor: Editor): InkValue {
  const richText = toStoredRichText(editor.getJSON());
  if (richText !== undefined) return { body: richTextToMarkdown(richText), richText };
  return { body: editor.getMarkdown() };
}

function sameValue(a: InkValue, body: string, richText: RichTextValue | undefined): boolean {
  return a.body === body && JSON.stringify(a.richText) === JSON.stringify(richText);
}

function internalLinkAt(target: EventTarget | null) {
  const anchor = target instanceof Element ? target.closest('a') : null;
  return anchor === null ? undefined : parseMaterialLink(anchor.getAttribute('href'));
}

function isModKey(event: KeyboardEvent): boolean {
  return event.metaKey || event.ctrlKey;
}

function replaceSelection(view: EditorView, slice: Slice): void {
  view.dispatch(view.state.tr.replaceSelection(slice).scrollIntoView());
}

export function InkEditor(props: InkEditorProps) {
  const { value, richText, label, placeholder = DEFAULT_PLACEHOLDER, className = '', autoFocus = false, readOnly = false, formatting = 'selection' } = props;
  // Editor callbacks are bound once; they read the props of the latest render.
  const propsRef = useRef(props);
  propsRef.current = props;
  const lastValueRef = useRef<InkValue>({ body: value, ...(richText !== undefined && { richText }) });
  const plainPasteRef = useRef(false);
  const wrapperRef = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState(false);
  const [hasSelection, setHasSelection] = useState(false);
  const [empty, setEmpty] = useState(true);

  const report = (editor: Editor) => {
    setEmpty(editor.isEmpty);
    const next = inkValueOf(editor);
    lastValueRef.current = next;
    propsRef.current.onChange?.(next);
    const wrapper = wrapperRef.current;
    const onMeasure = propsRef.current.onMeasure;
    if (onMeasure === undefined || wrapper === null || wrapper.offsetWidth <= 0) return;
    const element = editor.view.dom as HTMLElement;
    onMeasure(element.offsetTop + element.scrollHeight + MEASURE_SLACK_PX);
  };

  const handlePaste = (view: EditorView, event: ClipboardEvent): boolean => {
    const clipboard = event.clipboardData;
    if (propsRef.current.readOnly === true || clipboard === null || clipboard.files.length > 0) return false;
    if (plainPasteRef.current) {
      plainPasteRef.current = false;
      const plain = clipboard.getData('text/plain');
      if (plain === '') return false;
      const doc = view.state.schema.nodeFromJSON(plainTextDocument(plain));
      // Open at both ends: the first and last lines join the paragraphs around the cursor.
      replaceSelection(view, new Slice(doc.content, 1, 1));
      return true;
    }
    const markdown = clipboard.getData('text/markdown');
    const text = markdown === '' ? clipboard.getData('text/plain') : markdown;
    if (markdown === '' && (clipboard.getData('text/html') !== '' || !looksLikeMarkdown(text))) return false;
    const converted = markdownToRichText(text);
    if (converted === undefined) return false;
    const doc = view.state.schema.nodeFromJSON(converted.doc);
    replaceSelection(view, new Slice(Fragment.from(doc.content), 0, 0));
    return true;
  };

  const handleKeyDown = (view: EditorView, event: KeyboardEvent): boolean => {
    if (event.key === 'Escape' || (event.key === 'Enter' && isModKey(event))) {
      (view.dom as HTMLElement).blur();
      return true;
    }
    if (isModKey(event) && event.shiftKey && event.key.toLowerCase() === 'v') plainPasteRef.current = true;
    return false;
  };

  const editor = useEditor({
    extensions: [...inkExtensions(), Markdown.configure({ indentation: MARKDOWN_INDENTATION })],
    content: initialEditorDoc(value, richText),
    editable: !readOnly,
    autofocus: autoFocus ? 'end' : false,
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: {
      attributes: { role: 'textbox', 'aria-label': label, 'aria-multiline': 'true', spellcheck: 'true' },
      transformPastedHTML: sanitizePastedHtml,
      handlePaste,
      handleKeyDown,
    },
    onCreate: ({ editor: created }) => setEmpty(created.isEmpty),
    onUpdate: ({ editor: changed }) => report(changed),
    onSelectionUpdate: ({ editor: changed }) => setHasSelection(!changed.state.selection.empty),
    onFocus: ({ editor: focusedEditor }) => {
      if (propsRef.current.readOnly === true) {
        (focusedEditor.view.dom as HTMLElement).blur();
        return;
      }
      setFocused(true);
      propsRef.current.onBegin?.();
    },
    onBlur: () => {
      plainPasteRef.current = false;
      setFocused(false);
      propsRef.current.onEnd?.();
    },
  });

  // The library drops an editor made during a render that took longer than a
  // timer's tick to reach the screen, as a view loaded on first use may, and
  // hands over a new one on the next render: these effects wait for that one,
  // since the dropped editor has no view to touch.
  useEffect(() => {
    if (editor.isDestroyed) return undefined;
    propsRef.current.onEditor?.(editor);
    return () => propsRef.current.onEditor?.(undefined);
  }, [editor]);

  useEffect(() => {
    if (editor.isDestroyed) return;
    editor.view.dom.setAttribute('aria-label', label);
  }, [editor, label]);

  useEffect(() => {
    if (editor.isDestroyed || editor.isFocused || sameValue(lastValueRef.current, value, richText)) return;
    editor.commands.setContent(initialEditorDoc(value, richText), { emitUpdate: false });
    lastValueRef.current = { body: value, ...(richText !== undefined && { richText }) };
    setEmpty(editor.isEmpty);
  }, [editor, value, richText]);

  useEffect(() => {
    if (editor.isDestroyed || editor.isEditable === !readOnly) return;
    editor.setEditable(!readOnly, false);
    if (readOnly) (editor.view.dom as HTMLElement).blur();
  }, [editor, readOnly]);

  const takeLink = (event: SyntheticEvent) => {
    const link = internalLinkAt(event.target);
    if (link === undefined) return false;
    event.preventDefault();
    if (propsRef.current.readOnly !== true) propsRef.current.onOpenReference?.(link.id, link.source);
    return true;
  };

  const keepFromBoard = (event: SyntheticEvent) => {
    if (!readOnly) event.stopPropagation();
  };

  const classes = ['ink-editor', className, focused ? 'ink-focused' : '', readOnly ? '' : 'nodrag nopan nowheel'];
  const showTools = formatting === 'selection' && focused && hasSelection && !readOnly;
  return (
    <div
      ref={wrapperRef}
      className={classes.filter((name) => name !== '').join(' ')}
      data-empty={empty ? 'true' : 'false'}
      data-placeholder={placeholder}
      onPointerDown={keepFromBoard}
      onMouseDown={keepFromBoard}
      onDoubleClick={keepFromBoard}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Enter') takeLink(event);
      }}
      onClick={(event) => {
        takeLink(event);
      }}
    >
      {showTools ? <SelectionTools editor={editor} /> : null}
      <EditorContent editor={editor} />
    </div>
  );
}

/** Buttons keep the focus in the text: a pressed button that took it would end the edit. */
function keepTextFocus(event: SyntheticEvent) {
  event.preventDefault();
}

function SelectionTools({ editor }: { readonly editor: Editor }) {
  return (
    <div className="ink-tools" role="toolbar" aria-label="Text formatting">
      <button type="button" aria-label="Bold" title="Bold · Ctrl+B" onMouseDown={keepTextFocus} onClick={() => editor.chain().focus().toggleBold().run()}>
        <strong>B</strong>
      </button>
      <button type="button" aria-label="Italic" title="Italic · Ctrl+I" onMouseDown={keepTextFocus} onClick={() => editor.chain().focus().toggleItalic().run()}>
        <em>I</em>
      </button>
      <button type="button" aria-label="Bullet list" title="Bullet list" onMouseDown={keepTextFocus} onClick={() => editor.chain().focus().toggleBulletList().run()}>
        •
      </button>
    </div>
  );
}
