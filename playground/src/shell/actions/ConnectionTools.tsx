// The floating tools for connections: the toolbar of the selected
// connection, and the hints shown while a connection is drawn or a stack is
// proposed.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { X } from 'lucide-react';
import { CONNECTION_LABEL_MAX_CHARS, connectionEndNames, endTitle, linkingHint, placementHintText, stackProposalText } from './floatingTools';
import type { ArmedTool } from './menus';
import './actions.css';

const ICON_SIZE_PX = 14;

export interface ConnectionToolbarProps {
  readonly fromTitle: string | undefined;
  readonly toTitle: string | undefined;
  readonly label: string;
  readonly hasRelationship: boolean;
  readonly onMoveEnd: (end: 'from' | 'to') => void;
  /** Called with the trimmed label when leaving the field changed it. */
  readonly onCommitLabel: (label: string) => void;
  readonly onEditRelationship: () => void;
  readonly onRemove: () => void;
}

export function ConnectionToolbar(props: ConnectionToolbarProps) {
  const { label } = props;
  const [draft, setDraft] = useState(label);
  const restoringRef = useRef(false);
  useEffect(() => setDraft(label), [label]);
  const names = connectionEndNames(props.fromTitle, props.toTitle);

  const leave = (typed: string) => {
    if (restoringRef.current) {
      restoringRef.current = false;
      setDraft(label);
      return;
    }
    const trimmed = typed.trim();
    if (trimmed !== label) props.onCommitLabel(trimmed);
    setDraft(trimmed);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      // The label's own Escape: the window must not clear the selection for it.
      event.preventDefault();
      event.stopPropagation();
      restoringRef.current = true;
      event.currentTarget.blur();
    } else if (event.key === 'Enter') {
      event.currentTarget.blur();
    }
  };

  return (
    <section aria-label="Connection inspector" className="connection-tools interaction-hint floating-surface">
      <button type="button" title={names.start.tooltip} aria-label={names.start.accessibleName} onClick={() => props.onMoveEnd('from')}>
        {endTitle(props.fromTitle)}
      </button>
      <span aria-hidden="true">→</span>
      <button type="button" title={names.end.tooltip} aria-label={names.end.accessibleName} onClick={() => props.onMoveEnd('to')}>
        {endTitle(props.toTitle)}
      </button>
      <input
        type="text"
        aria-label="Connection label"
        placeholder="Label connection…"
        maxLength={CONNECTION_LABEL_MAX_CHARS}
        value={draft}
        onChange={(event) => setDraft(event.currentTarget.value)}
        onBlur={(event) => leave(event.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      {props.hasRelationship ? (
        <button type="button" onClick={props.onEditRelationship}>
          Edit material relationship
        </button>
      ) : null}
      <button type="button" title="Remove line from this board" onClick={props.onRemove}>
        Remove connection
      </button>
    </section>
  );
}

export interface LinkingHintProps {
  readonly movingEnd: boolean;
  readonly onCancel: () => void;
}

// A status line over the board with one button that ends what it describes.
function CancellableHint(props: { readonly className: string; readonly text: string; readonly cancelLabel: string; readonly onCancel: () => void }) {
  return (
    <aside className={`${props.className} floating-surface`} role="status">
      <span>{props.text}</span>
      <button type="button" aria-label={props.cancelLabel} onClick={props.onCancel}>
        <X size={ICON_SIZE_PX} aria-hidden="true" />
      </button>
    </aside>
  );
}

export function LinkingHint({ movingEnd, onCancel }: LinkingHintProps) {
  return <CancellableHint className="interaction-hint" text={linkingHint(movingEnd)} cancelLabel="Cancel connection" onCancel={onCancel} />;
}

export function PlacementHint({ tool, onCancel }: { readonly tool: ArmedTool; readonly onCancel: () => void }) {
  return <CancellableHint className="placement-hint" text={placementHintText(tool)} cancelLabel="Cancel placement" onCancel={onCancel} />;
}

export interface StackProposalHintProps {
  readonly targetTitle: string | undefined;
  readonly onConfirm: () => void;
  readonly onDismiss: () => void;
}

export function StackProposalHint({ targetTitle, onConfirm, onDismiss }: StackProposalHintProps) {
  return (
    <aside className="interaction-hint floating-surface stack-proposal" role="status">
      <span>{stackProposalText(targetTitle)}</span>
      <button type="button" className="confirm-stack" aria-label="Confirm stack" onClick={onConfirm}>
        Stack
      </button>
      <button type="button" aria-label="Keep items separate" title="Keep separate" onClick={onDismiss}>
        <X size={ICON_SIZE_PX} aria-hidden="true" />
      </button>
    </aside>
  );
}
