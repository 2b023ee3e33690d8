// The reader's text: a note's or document's rich text drawn read-only, and
// plain text with light formatting. Links follow the rich-text link rule; an
// internal material address opens that material in the reader instead.

import type { ReactNode } from 'react';
import { bodyLines, type BodySpan } from '../../board/cards';
import { parseMaterialLink, type Id } from '../../model/document';
import type { RichTextMark, RichTextNode, RichTextValue } from '../../model/material';
import { safeLink } from './readerSource';

export interface InternalLinkHandler {
  /** `source` opens the excerpt's source pinned to its evidence. */
  readonly openLinked: (id: Id, source: boolean) => void;
}

function linkedText(mark: RichTextMark, children: ReactNode, key: string, links: InternalLinkHandler): ReactNode {
  const href = safeLink(mark.attrs?.['href']);
  if (href === undefined) return children;
  const internal = parseMaterialLink(href);
  if (internal !== undefined) {
    return (
      <a
        key={key}
        href={href}
        onClick={(event) => {
          event.preventDefault();
          links.openLinked(internal.id, internal.source);
        }}
      >
        {children}
      </a>
    );
  }
  return (
    <a key={key} href={href} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  );
}

const MARK_ELEMENTS: Readonly<Record<string, 'strong' | 'em' | 's' | 'u' | 'code'>> = {
  bold: 'strong',
  italic: 'em',
  strike: 's',
  underline: 'u',
  code: 'code',
};

function markedText(node: RichTextNode, key: string, links: InternalLinkHandler): ReactNode {
  let content: ReactNode = node.text ?? '';
  for (const [index, mark] of (node.marks ?? []).entries()) {
    const markKey = `${key}-${index}`;
    if (mark.type === 'link') {
      content = linkedText(mark, content, markKey, links);
      continue;
    }
    const Element = MARK_ELEMENTS[mark.type];
    if (Element !== undefined) content = <Element key={markKey}>{content}</Element>;
  }
  return <span key={key}>{content}</span>;
}

function headingElement(level: unknown): 'h2' | 'h3' | 'h4' {
  if (level === 1) return 'h2';
  if (level === 2) return 'h3';
  return 'h4';
}

function TaskMark({ checked }: { readonly checked: boolean }) {
  return (
    <span role="img" aria-label={checked ? 'Checked' : 'Unchecked'}>
      {checked ? '☑' : '☐'}
    </span>
  );
}

function richNode(node: RichTextNode, key: string, links: InternalLinkHandler): ReactNode {
  const children = (node.content ?? []).map((child, index) => richNode(child, `${key}.${index}`, links));
  switch (node.type) {
    case 'text':
      return markedText(node, key, links);
    case 'doc':
      return <div key={key}>{children}</div>;
    case 'paragraph':
      return <p key={key}>{children}</p>;
    case 'heading': {
      const Heading = headingElement(node.attrs?.['level']);
      return <Heading key={key}>{children}</Heading>;
    }
    case 'blockquote':
      return <blockquote key={key}>{children}</blockquote>;
    case 'bulletList':
      return <ul key={key}>{children}</ul>;
    case 'orderedList': {
      const start = node.attrs?.['start'];
      return (
        <ol key={key} start={typeof start === 'number' ? start : undefined}>
          {children}
        </ol>
      );
    }
    case 'listItem':
      return <li key={key}>{children}</li>;
    case 'taskList':
      return (
        <ul key={key} className="studio-task-list">
          {children}
        </ul>
      );
    case 'taskItem':
      return (
        <li key={key}>
          <TaskMark checked={node.attrs?.['checked'] === true} /> {children}
        </li>
      );
    case 'hardBreak':
      return <br key={key} />;
    default:
      return children.length === 0 ? null : <div key={key}>{children}</div>;
  }
}

export function RichTextView({ value, links }: { readonly value: RichTextValue; readonly links: InternalLinkHandler }) {
  return <div className="studio-rich-text">{richNode(value.doc, 'n', links)}</div>;
}

function spanElements(spans: readonly BodySpan[]): ReactNode[] {
  return spans.map((span, index) => (span.bold ? <strong key={index}>{span.text}</strong> : <span key={index}>{span.text}</span>));
}

/** Lines beginning "# " as headings, double asterisks as bold, lines beginning "- " as bullets, as cards draw a body. */
export function PlainTextView({ text }: { readonly text: string }) {
  return (
    <div className="studio-plain-text">
      {bodyLines(text).map((line, index) => {
        if (line.kind === 'heading') return <h3 key={index}>{spanElements(line.spans)}</h3>;
        return (
          <p key={index} className={line.kind === 'bullet' ? 'studio-bullet' : undefined}>
            {spanElements(line.spans)}
          </p>
        );
      })}
    </div>
  );
}
