// The full-window writing view of a note or document. Its text edits go
// through the frame's text-edit operations, like the reader's.

import { useRef, useState } from 'react';
import type { Id } from '../model/document';
import type { Material } from '../model/material';
import { rejectionText } from '../shell/bridge';
import { Dialog } from '../shell/controls';
import { MARKDOWN_EXPORTED, markdownFileName } from '../shell/textExports';
import { documentMarkdown } from './writingRoom';

export interface WritingRoomProps {
  readonly material: Material;
  readonly onBegin: (id: Id) => void;
  readonly onDraft: (id: Id, fields: Partial<Material>) => void;
  readonly onEnd: () => void;
  /** Shown when the user came here through a link. */
  readonly onBackToMaterial?: () => void;
  /** Saves the file; true when written, false when the user cancelled. */
  readonly onExport: (filename: string, text: string) => Promise<boolean>;
  readonly onClose: () => void;
}

export function WritingRoom({ material, onBegin, onDraft, onEnd, onBackToMaterial, onExport, onClose }: WritingRoomProps) {
  const [status, setStatus] = useState('');
  const exportingRef = useRef(false);
  const [exporting, setExporting] = useState(false);
  const document = material.kind === 'document';
  const exportMarkdown = async () => {
    if (exportingRef.current) return;
    exportingRef.current = true;
    setExporting(true);
    setStatus('');
    onEnd();
    try {
      if (await onExport(markdownFileName(material.title), documentMarkdown(material))) setStatus(MARKDOWN_EXPORTED);
    } catch (failure) {
      setStatus(rejectionText(failure));
    } finally {
      exportingRef.current = false;
      setExporting(false);
    }
  };
  return (
    <Dialog title="Writing editor" showTitle={false} className="writing-dialog" closeLabel="Back to board" onClose={onClose}>
      <div className="writing-room">
        <div className="writing-toolbar" role="toolbar" aria-label="Navigation and export">
          {onBackToMaterial === undefined ? null : (
            <button type="button" className="reference-back" onClick={onBackToMaterial}>
              Back to material
            </button>
          )}
          <button type="button" disabled={exporting} onClick={() => void exportMarkdown()}>
            Export Markdown
          </button>
        </div>
        <input
          className="ink-title"
          aria-label={document ? 'Document title' : 'Title'}
          placeholder="Untitled"
          value={material.title}
          onFocus={() => onBegin(material.id)}
          onChange={(event) => onDraft(material.id, { title: event.target.value })}
          onBlur={onEnd}
        />
        <textarea
          className="writing-text"
          aria-label={document ? 'Document text' : 'Note text'}
          placeholder="Begin writing…"
          value={material.body}
          onFocus={() => onBegin(material.id)}
          onChange={(event) => onDraft(material.id, { body: event.target.value })}
          onBlur={onEnd}
        />
        <p className="writing-status" role="status">
          {status}
        </p>
      </div>
    </Dialog>
  );
}
