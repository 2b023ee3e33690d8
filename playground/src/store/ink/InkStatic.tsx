// The stored rich text of a note drawn without an editor, for the many cards
// that are only looked at: one editor per visible card would make a large
// board slow to open and to move.

import type { ReactNode } from 'react';
import { field, isRecord } from '../../model/evidence';
import { RICH_TEXT_MAX_DEPTH } from '../../model/richText';
import './ink.css';

const HEADING_TAGS = ['h4', 'h5', 'h6'] as const;

function children(node: Record<string, unknown>, depth: number): ReactNode[] {
  const content = field(node, 'content');
  return Array.isArray(content) ? content.map((child, index) => staticNode(child, depth + 1, index)) : [];
}

function markedText(text: string, marks: unknown): ReactNode {
  if (!Array.isArray(marks)) return text;
  let shown: ReactNode = text;
  for (const mark of marks) {
    const type = isRecord(mark) ? field(mark, 'type') : undefined;
    if (type === 'bold') shown = <strong>{shown}</strong>;
    else if (type === 'italic') shown = <em>{shown}</em>;
    else if (type === 'strike') shown = <s>{shown}</s>;
    else if (type === 'underline') shown = <u>{shown}</u>;
    else if (type === 'code') shown = <code>{shown}</code>;
    // Drawn as a link but inert: a press on a card's text begins editing, and
    // must never send the window to the address.
    else if (type === 'link') shown = <span className="ink-link">{shown}</span>;
  }
  return shown;
}

function staticNode(node: unknown, depth: number, key: number): ReactNode {
  if (!isRecord(node) || depth > RICH_TEXT_MAX_DEPTH) return null;
  const attrs = field(node, 'attrs');
  switch (field(node, 'type')) {
    case 'doc':
      return <div key={key}>{children(node, depth)}</div>;
    case 'text': {
      const text = field(node, 'text');
      return typeof text === 'string' ? <span key={key}>{markedText(text, field(node, 'marks'))}</span> : null;
    }
    case 'hardBreak':
      return <br key={key} />;
    case 'paragraph':
      return <p key={key}>{children(node, depth)}</p>;
    case 'heading': {
      const level = isRecord(attrs) ? field(attrs, 'level') : undefined;
      const Tag = HEADING_TAGS[typeof level === 'number' ? Math.min(Math.max(level, 1), 3) - 1 : 0] ?? 'h4';
      return <Tag key={key}>{children(node, depth)}</Tag>;
    }
    case 'bulletList':
      return <ul key={key}>{children(node, depth)}</ul>;
    case 'orderedList': {
      const start = isRecord(attrs) ? field(attrs, 'start') : undefined;
      return (
        <ol key={key} start={typeof start === 'number' ? start : undefined}>
          {children(node, depth)}
        </ol>
      );
    }
    case 'taskList':
      return (
        <ul key={key} className="ink-task-list">
          {children(node, depth)}
        </ul>
      );
    case 'taskItem': {
      const checked = isRecord(attrs) && field(attrs, 'checked') === true;
      return (
        <li key={key} data-checked={checked ? 'true' : 'false'}>
          <span aria-hidden="true">{checked ? '☑ ' : '☐ '}</span>
          {children(node, depth)}
        </li>
      );
    }
    case 'listItem':
      return <li key={key}>{children(node, depth)}</li>;
    case 'blockquote':
      return <blockquote key={key}>{children(node, depth)}</blockquote>;
    default:
      return <span key={key}>{children(node, depth)}</span>;
  }
}

/** The document of a valid stored value, drawn as plain elements. */
export function InkStatic({ doc }: { readonly doc: unknown }) {
  return <>{staticNode(doc, 0, 0)}</>;
}
