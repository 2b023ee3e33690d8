// The small editors inside cards: checklist rows, the swatch colour, the
// slot button and the plain body text. Every change leaves as
// `editCanvasObject` fields; the rules live in the board's card module.

import { useEffect, useState, type KeyboardEvent } from 'react';
import {
  CHECKLIST_ITEM_MAX_CHARS,
  addChecklistItem,
  bodyLines,
  canAddChecklistItem,
  commitChecklistText,
  hexLabel,
  moveChecklistItem,
  parseHexColor,
  removeChecklistItem,
  toggleChecklistItem,
  SWATCH_FALLBACK_COLOR,
  type BodySpan,
} from '../../board/cards';
import { checklistRows } from '../../board/layout';
import type { Material } from '../../model/material';

type Edit = (fields: Partial<Material>) => void;

function Spans({ spans }: { readonly spans: readonly BodySpan[] }) {
  return (
    <>
      {spans.map((span, index) =>
        span.bold ? <strong key={index}>{span.text}</strong> : <span key={index}>{span.text}</span>,
      )}
    </>
  );
}

export function BodyText({ body }: { readonly body: string }) {
  return (
    <div className="body-text">
      {bodyLines(body).map((line, index) => {
        if (line.kind === 'heading')
          return (
            <h4 key={index}>
              <Spans spans={line.spans} />
            </h4>
          );
        if (line.kind === 'bullet')
          return (
            <p key={index} className="bullet">
              <Spans spans={line.spans} />
            </p>
          );
        return (
          <p key={index}>
            <Spans spans={line.spans} />
          </p>
        );
      })}
    </div>
  );
}

function commitOnEnter(event: KeyboardEvent<HTMLTextAreaElement | HTMLInputElement>, revert: () => void): void {
  if (event.key === 'Enter') {
    event.preventDefault();
    event.currentTarget.blur();
  } else if (event.key === 'Escape') {
    revert();
  }
}

interface ChecklistRowProps {
  readonly text: string;
  readonly number: number;
  readonly width: number;
  readonly commit: (typed: string) => void;
}

function ChecklistItemField({ text, number, width, commit }: ChecklistRowProps) {
  const [typed, setTyped] = useState(text);
  useEffect(() => setTyped(text), [text]);
  return (
    <textarea
      className="nodrag nopan"
      aria-label={`Checklist item ${number}`}
      placeholder="New item"
      maxLength={CHECKLIST_ITEM_MAX_CHARS}
      rows={checklistRows(typed, width)}
      value={typed}
      onChange={(event) => setTyped(event.target.value.replace(/\n/g, ''))}
      onBlur={() => commit(typed)}
      onKeyDown={(event) => commitOnEnter(event, () => setTyped(text))}
    />
  );
}

export interface ChecklistEditorProps {
  readonly material: Material;
  readonly readOnly: boolean;
  readonly edit: Edit;
  readonly width: number;
}

export function ChecklistEditor({ material, readOnly, edit, width }: ChecklistEditorProps) {
  const items = material.items ?? [];
  const send = (next: typeof items) => {
    if (next !== items) edit({ items: next });
  };
  return (
    <div className="canvas-checklist" onDoubleClick={(event) => event.stopPropagation()}>
      {items.map((item, index) => {
        const number = index + 1;
        return (
          <div key={item.id} className="checklist-row" data-checked={item.checked}>
            <input
              type="checkbox"
              className="nodrag nopan"
              aria-label={item.text || `Item ${number}`}
              checked={item.checked}
              disabled={readOnly}
              onChange={() => send(toggleChecklistItem(items, index))}
            />
            {readOnly ? (
              <span>{item.text || 'New item'}</span>
            ) : (
              <>
                <ChecklistItemField
                  text={item.text}
                  number={number}
                  width={width}
                  commit={(typed) => send(commitChecklistText(items, index, typed))}
                />
                <button
                  type="button"
                  className="nodrag nopan"
                  aria-label={`Move item ${number} up`}
                  disabled={index === 0}
                  onClick={() => send(moveChecklistItem(items, index, 'up'))}
                >
                  ↑
                </button>
                <button
                  type="button"
                  className="nodrag nopan"
                  aria-label={`Move item ${number} down`}
                  disabled={index === items.length - 1}
                  onClick={() => send(moveChecklistItem(items, index, 'down'))}
                >
                  ↓
                </button>
                <button
                  type="button"
                  className="nodrag nopan"
                  aria-label={`Remove item ${number}`}
                  onClick={() => send(removeChecklistItem(items, index))}
                >
                  ×
                </button>
              </>
            )}
          </div>
        );
      })}
      {readOnly ? null : (
        <button
          type="button"
          className="nodrag nopan checklist-add"
          disabled={!canAddChecklistItem(items)}
          onClick={() => send(addChecklistItem(items, crypto.randomUUID()))}
        >
          Add item
        </button>
      )}
    </div>
  );
}

export interface SwatchEditorProps {
  readonly material: Material;
  readonly readOnly: boolean;
  readonly compact: boolean;
  readonly edit: Edit;
}

export function SwatchEditor({ material, readOnly, compact, edit }: SwatchEditorProps) {
  const color = material.color ?? SWATCH_FALLBACK_COLOR;
  const [typed, setTyped] = useState(hexLabel(material.color));
  useEffect(() => setTyped(hexLabel(material.color)), [material.color]);
  const commit = () => {
    const parsed = parseHexColor(typed);
    if (parsed === undefined) {
      setTyped(hexLabel(material.color));
      return;
    }
    setTyped(hexLabel(parsed));
    if (parsed !== material.color) edit({ color: parsed });
  };
  return (
    <div className="swatch-editor">
      <div className="swatch-field" style={{ background: color }}>
        {readOnly ? null : (
          <label className="swatch-picker nodrag nopan" title="Pick a color">
            <input
              type="color"
              aria-label="Swatch color"
              value={color}
              onChange={(event) => edit({ color: event.target.value })}
            />
          </label>
        )}
      </div>
      {compact ? null : readOnly ? (
        <span className="swatch-hex">{hexLabel(material.color)}</span>
      ) : (
        <input
          className="swatch-hex nodrag nopan"
          aria-label="Hex color"
          maxLength={7}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onBlur={commit}
          onKeyDown={(event) => commitOnEnter(event, () => setTyped(hexLabel(material.color)))}
        />
      )}
    </div>
  );
}

export interface SlotButtonProps {
  readonly kind: 'image' | 'file';
  readonly filled: boolean;
  readonly readOnly: boolean;
  readonly activate: () => void;
}

export function SlotButton({ kind, filled, readOnly, activate }: SlotButtonProps) {
  if (readOnly) {
    if (filled) return null;
    return <span className="slot-label">{kind === 'image' ? 'Image slot' : 'Attachment slot'}</span>;
  }
  const label =
    kind === 'image' ? (filled ? 'Replace image' : 'Add image') : filled ? 'Replace attachment' : 'Attach file';
  return (
    <button
      type="button"
      className="slot-button nodrag nopan"
      onPointerDown={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onClick={activate}
    >
      {label}
    </button>
  );
}
