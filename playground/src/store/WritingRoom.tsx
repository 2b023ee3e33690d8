// The full-window writing view of a note or document: the editor with a
// formatting toolbar, find in document, a heading outline, references to other
// materials and Markdown export. Its text edits go through the frame's
// text-edit operations, like the reader's.

import type { Editor } from '@tiptap/core';
import {
  BookMarked,
  Bold,
  Download,
  Heading2,
  Italic,
  List,
  ListChecks,
  ListOrdered,
  ListTree,
  Quote,
  Search,
} from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode, type SyntheticEvent } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import { toStoredRichText } from '../model/richText';
import { rejectionText } from '../shell/bridge';
import { Dialog, ToolbarButton } from '../shell/controls';
import { MARKDOWN_EXPORTED, markdownFileName } from '../shell/textExports';
import { InkEditor, inkValueOf } from './ink/InkEditor';
import { InkTitle } from './ink/InkTitle';
import './writingRoom.css';
import { initialEditorDoc, materialTextFields, richTextToMarkdown } from './ink/inkText';
import {
  FIND_QUERY_MAX_CHARS,
  documentMarkdown,
  findMatches,
  findStatus,
  outlineHeadings,
  readWritingView,
  referenceCandidates,
  referenceContent,
  stepMatch,
  writeWritingView,
  writingViewKey,
  type TextRange,
} from './writingRoom';

export interface WritingRoomProps {
  readonly document: WorkspaceDocument;
  readonly material: Material;
  readonly onBegin: (id: Id) => void;
  readonly onDraft: (id: Id, fields: Partial<Material>) => void;
  readonly onEnd: () => void;
  /** Opens another material; `source` asks for its place in its source. */
  readonly onReference: (id: Id, source: boolean) => void;
  /** Shown when the user came here through a link. */
  readonly onBackToMaterial?: () => void;
  /** Saves the file; true when written, false when the user cancelled. */
  readonly onExport: (filename: string, text: string) => Promise<boolean>;
  readonly onClose: () => void;
}

const MATCH_HIGHLIGHT = 'mivora-document-match';
/** Where the current match's top sits, as a share of the visible height. */
const MATCH_SCROLL_SHARE = 0.32;
const ICON_SIZE_PX = 16;

/** Formatting buttons keep the focus in the text, so pressing one never ends the edit. */
function keepTextFocus(event: SyntheticEvent) {
  event.preventDefault();
}

function clearMatchHighlight(): void {
  globalThis.CSS?.highlights?.delete(MATCH_HIGHLIGHT);
}

function showMatch(editor: Editor, match: TextRange, scrollArea: HTMLElement | null): void {
  try {
    const start = editor.view.domAtPos(match.from);
    const end = editor.view.domAtPos(match.to);
    const range = window.document.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset);
    if (globalThis.CSS?.highlights !== undefined && typeof Highlight === 'function') {
      CSS.highlights.set(MATCH_HIGHLIGHT, new Highlight(range));
    }
    if (scrollArea === null) return;
    const areaTop = scrollArea.getBoundingClientRect().top;
    const matchTop = editor.view.coordsAtPos(match.from).top;
    scrollArea.scrollTop += matchTop - areaTop - scrollArea.clientHeight * MATCH_SCROLL_SHARE;
  } catch {
    // A position the view cannot map (the document changed under the query) shows nothing until the next search.
  }
}

function exportText(material: Material, editor: Editor | undefined): string {
  if (editor !== undefined) return inkValueOf(editor).body;
  const stored = toStoredRichText(initialEditorDoc(material.body, material.richText));
  return stored === undefined ? material.body : richTextToMarkdown(stored);
}

function clampedRange(editor: Editor, range: TextRange): TextRange {
  const size = editor.state.doc.content.size;
  const clamp = (position: number) => Math.min(Math.max(position, 0), size);
  return { from: clamp(range.from), to: clamp(range.to) };
}

interface FindPanelProps {
  readonly editor: Editor | undefined;
  readonly scrollArea: HTMLElement | null;
  /** Changes each time the find key is pressed, which puts the focus back in the field. */
  readonly focusRequest: number;
  readonly onClose: () => void;
}

function FindPanel({ editor, scrollArea, focusRequest, onClose }: FindPanelProps) {
  const [query, setQuery] = useState('');
  const [current, setCurrent] = useState(0);
  const [, setRevision] = useState(0);
  const fieldRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    fieldRef.current?.focus();
  }, [focusRequest]);

  // Matches follow the text as it changes.
  useEffect(() => {
    if (editor === undefined) return undefined;
    const recount = () => setRevision((revision) => revision + 1);
    editor.on('update', recount);
    return () => {
      editor.off('update', recount);
    };
  }, [editor]);

  const matches = editor === undefined ? [] : findMatches(editor.state.doc, query);
  const shown = matches.length === 0 ? 0 : Math.min(current, matches.length - 1);
  const match = matches[shown];

  const matchFrom = match?.from;
  const matchTo = match?.to;
  useEffect(() => {
    if (editor === undefined || matchFrom === undefined || matchTo === undefined) clearMatchHighlight();
    else showMatch(editor, { from: matchFrom, to: matchTo }, scrollArea);
  }, [editor, matchFrom, matchTo, scrollArea]);

  useEffect(() => clearMatchHighlight, []);

  const step = (backwards: boolean) => setCurrent(stepMatch(shown, matches.length, backwards));

  const handleKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      step(event.shiftKey);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  return (
    <div className="writing-find" role="search">
      <input
        ref={fieldRef}
        type="search"
        aria-label="Search document"
        placeholder="Find in document…"
        maxLength={FIND_QUERY_MAX_CHARS}
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setCurrent(0);
        }}
        onKeyDown={handleKeyDown}
      />
      <span className="writing-find-status" aria-live="polite">
        {findStatus(query, shown, matches.length)}
      </span>
      <button type="button" disabled={matches.length === 0} onClick={() => step(true)}>
        Previous match
      </button>
      <button type="button" disabled={matches.length === 0} onClick={() => step(false)}>
        Next match
      </button>
      <button type="button" onClick={onClose}>
        Close find
      </button>
    </div>
  );
}

interface ReferencePanelProps {
  readonly onFocusText: () => void;
  readonly document: WorkspaceDocument;
  readonly materialId: Id;
  readonly onChoose: (id: Id) => void;
}

function ReferencePanel({ document, materialId, onChoose, onFocusText }: ReferencePanelProps) {
  const [query, setQuery] = useState('');
  const candidates = referenceCandidates(document, materialId, query);
  const choose = (id: Id) => {
    setQuery('');
    onChoose(id);
  };
  return (
    <section className="writing-references" aria-label="Choose a reference">
      <input
        type="search"
        aria-label="Find material to insert"
        placeholder="Find a source or quote…"
        autoFocus
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            const first = candidates[0];
            if (first !== undefined) choose(first.id);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            onFocusText();
          }
        }}
      />
      {candidates.length === 0 ? (
        <p>No matching materials.</p>
      ) : (
        <ul>
          {candidates.map((candidate) => (
            <li key={candidate.id}>
              <button type="button" onClick={() => choose(candidate.id)}>
                <span>{candidate.title}</span>
                {candidate.location === undefined ? null : <span className="writing-reference-location">{candidate.location}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Outline({ editor }: { readonly editor: Editor | undefined }) {
  const [, setRevision] = useState(0);
  useEffect(() => {
    if (editor === undefined) return undefined;
    const refresh = () => setRevision((revision) => revision + 1);
    editor.on('update', refresh);
    return () => {
      editor.off('update', refresh);
    };
  }, [editor]);
  const headings = editor === undefined ? [] : outlineHeadings(editor.state.doc);
  const goTo = (pos: number) => {
    if (editor === undefined) return;
    editor.chain().focus().setTextSelection(pos + 1).run();
    const element = editor.view.nodeDOM(pos);
    if (element instanceof HTMLElement) element.scrollIntoView({ block: 'center' });
  };
  return (
    <nav className="writing-outline" aria-label="Outline">
      {headings.length === 0 ? (
        <p>Add headings to build an outline.</p>
      ) : (
        <ul>
          {headings.map((heading) => (
            <li key={heading.pos} data-level={heading.level}>
              <button type="button" onClick={() => goTo(heading.pos)}>
                {heading.text}
              </button>
            </li>
          ))}
        </ul>
      )}
    </nav>
  );
}

function FormatButton({ hint, label, onPress, children }: { readonly hint: string; readonly label: string; readonly onPress: () => void; readonly children: ReactNode }) {
  return (
    <ToolbarButton type="button" hint={hint} aria-label={label} onMouseDown={keepTextFocus} onClick={onPress}>
      {children}
    </ToolbarButton>
  );
}

export function WritingRoom({ document, material, onBegin, onDraft, onEnd, onReference, onBackToMaterial, onExport, onClose }: WritingRoomProps) {
  const [editor, setEditor] = useState<Editor | undefined>(undefined);
  const [status, setStatus] = useState('');
  const [exporting, setExporting] = useState(false);
  const [findOpen, setFindOpen] = useState(false);
  const [findRequest, setFindRequest] = useState(0);
  const [referencesOpen, setReferencesOpen] = useState(false);
  const [outlineOpen, setOutlineOpen] = useState(false);
  const exportingRef = useRef(false);
  const scrollRef = useRef<HTMLDivElement>(null);
  const scrollTopRef = useRef(0);
  const selectionRef = useRef<TextRange | null>(null);
  const isDocument = material.kind === 'document';
  const viewKey = writingViewKey(document, material.id);

  // The find key is taken before any other handler, wherever the focus is.
  useEffect(() => {
    const takeFindKey = (event: globalThis.KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.shiftKey || event.key.toLowerCase() !== 'f') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setFindOpen(true);
      setFindRequest((request) => request + 1);
    };
    window.addEventListener('keydown', takeFindKey, true);
    return () => window.removeEventListener('keydown', takeFindKey, true);
  }, []);

  // The place in the text comes back when the room reopens on this material.
  useEffect(() => {
    if (editor === undefined) return undefined;
    const stored = readWritingView(viewKey);
    if (stored.selection !== undefined) editor.commands.setTextSelection(clampedRange(editor, stored.selection));
    if (stored.scroll !== undefined && scrollRef.current !== null) {
      scrollRef.current.scrollTop = stored.scroll;
      scrollTopRef.current = stored.scroll;
    }
    selectionRef.current = stored.selection ?? null;
    const track = () => {
      const { from, to } = editor.state.selection;
      selectionRef.current = { from, to };
    };
    editor.on('selectionUpdate', track);
    return () => {
      editor.off('selectionUpdate', track);
      writeWritingView(viewKey, { scroll: scrollTopRef.current, selection: selectionRef.current });
    };
  }, [editor, viewKey]);

  const focusText = () => editor?.commands.focus();

  const insertReference = (id: Id) => {
    const chosen = ownMember(document.objects, id);
    setReferencesOpen(false);
    if (editor === undefined || chosen === undefined) return;
    onBegin(material.id);
    const place = selectionRef.current === null ? editor.state.selection : clampedRange(editor, selectionRef.current);
    editor.chain().focus().insertContentAt({ from: place.from, to: place.to }, referenceContent(document, chosen)).run();
  };

  const exportMarkdown = async () => {
    if (exportingRef.current) return;
    exportingRef.current = true;
    setExporting(true);
    setStatus('');
    onEnd();
    try {
      if (await onExport(markdownFileName(material.title), documentMarkdown(material.title, exportText(material, editor)))) setStatus(MARKDOWN_EXPORTED);
    } catch (failure) {
      setStatus(rejectionText(failure));
    } finally {
      exportingRef.current = false;
      setExporting(false);
    }
  };

  const run = (command: (chain: ReturnType<Editor['chain']>) => ReturnType<Editor['chain']>) => () => {
    if (editor !== undefined) command(editor.chain().focus()).run();
  };

  return (
    <Dialog title="Writing editor" showTitle={false} className="writing-dialog" closeLabel="Back to board" onClose={onClose}>
      <div className="writing-room">
        {onBackToMaterial === undefined ? null : (
          <button type="button" className="reference-back" onClick={onBackToMaterial}>
            Back to material
          </button>
        )}
        <div className="writing-toolbar" role="toolbar" aria-label="Document tools">
          <div className="writing-tools-group" role="group" aria-label="Formatting">
            <FormatButton hint="Bold · Ctrl+B" label="Bold" onPress={run((chain) => chain.toggleBold())}>
              <Bold size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
            <FormatButton hint="Italic · Ctrl+I" label="Italic" onPress={run((chain) => chain.toggleItalic())}>
              <Italic size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
            <FormatButton hint="Heading" label="Heading" onPress={run((chain) => chain.toggleHeading({ level: 2 }))}>
              <Heading2 size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
            <FormatButton hint="Bullet list" label="Bullet list" onPress={run((chain) => chain.toggleBulletList())}>
              <List size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
            <FormatButton hint="Numbered list" label="Numbered list" onPress={run((chain) => chain.toggleOrderedList())}>
              <ListOrdered size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
            <FormatButton hint="Checklist" label="Checklist" onPress={run((chain) => chain.toggleTaskList())}>
              <ListChecks size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
            <FormatButton hint="Block quote" label="Block quote" onPress={run((chain) => chain.toggleBlockquote())}>
              <Quote size={ICON_SIZE_PX} aria-hidden="true" />
            </FormatButton>
          </div>
          <div className="writing-tools-group" role="group" aria-label="Navigation and export">
            <ToolbarButton type="button" hint="Insert reference" aria-label="Insert reference" aria-expanded={referencesOpen} onClick={() => setReferencesOpen((open) => !open)}>
              <BookMarked size={ICON_SIZE_PX} aria-hidden="true" />
            </ToolbarButton>
            <ToolbarButton type="button" hint="Document outline" aria-label="Document outline" aria-expanded={outlineOpen} onClick={() => setOutlineOpen((open) => !open)}>
              <ListTree size={ICON_SIZE_PX} aria-hidden="true" />
            </ToolbarButton>
            <ToolbarButton type="button" hint="Find in document · Ctrl+F" aria-label="Find in document" aria-expanded={findOpen} onClick={() => setFindOpen((open) => !open)}>
              <Search size={ICON_SIZE_PX} aria-hidden="true" />
            </ToolbarButton>
            <ToolbarButton type="button" hint="Export Markdown" aria-label="Export Markdown" disabled={exporting} onClick={() => void exportMarkdown()}>
              <Download size={ICON_SIZE_PX} aria-hidden="true" />
            </ToolbarButton>
          </div>
        </div>
        <p className="writing-feedback" role="status">
          {status}
        </p>
        {findOpen ? (
          <FindPanel
            editor={editor}
            focusRequest={findRequest}
            scrollArea={scrollRef.current}
            onClose={() => {
              setFindOpen(false);
              focusText();
            }}
          />
        ) : null}
        {referencesOpen ? (
          <ReferencePanel
            document={document}
            materialId={material.id}
            onChoose={insertReference}
            onFocusText={() => {
              setReferencesOpen(false);
              focusText();
            }}
          />
        ) : null}
        {outlineOpen ? <Outline editor={editor} /> : null}
        <div
          className="writing-scroll"
          ref={scrollRef}
          onScroll={(event) => {
            scrollTopRef.current = event.currentTarget.scrollTop;
          }}
        >
          <div className="writing-page">
            <InkTitle
              className="writing-title"
              label="Writing title"
              placeholder={isDocument ? 'Untitled document' : 'Untitled note'}
              value={material.title}
              onBegin={() => onBegin(material.id)}
              onChange={(title) => onDraft(material.id, { title })}
              onEnd={onEnd}
            />
            <InkEditor
              className="writing-text"
              label="Writing text"
              placeholder="Begin writing…"
              formatting="toolbar"
              value={material.body}
              richText={material.richText}
              onBegin={() => onBegin(material.id)}
              onChange={(value) => onDraft(material.id, materialTextFields(material.kind, value))}
              onEnd={onEnd}
              onOpenReference={onReference}
              onEditor={setEditor}
            />
          </div>
        </div>
      </div>
    </Dialog>
  );
}
