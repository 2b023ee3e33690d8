// The source reader's PDF part: the reader itself, loaded with pdf.js only
// when a PDF is first shown, the tools for a selected passage and the list
// of the version's highlights.

import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { newId, type WorkspaceDocument } from '../../../model/document';
import { locatorLabel, type PdfSelector, type SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import type { PdfPassage } from '../../../media/pdfSelection';
import { excerptCard, extractDestination } from './excerptCards';

const PdfSource = lazy(() => import('./PdfSource').then((module) => ({ default: module.PdfSource })));

const OPENING_PDF = 'Opening PDF…';
const HIGHLIGHT_FAILED = 'This highlight could not be saved.';
const HIGHLIGHTED = 'Highlighted in PDF.';
const PASSAGE_COPIED = 'Passage copied.';
const COPY_BLOCKED = 'Copy was blocked. Use your system shortcut to copy the selection.';
const COPY_BY_SHORTCUT = 'Use your system shortcut to copy the selection.';
const HIGHLIGHT_DELETED = 'Highlight deleted.';
const EXTRACT_FAILED = 'This passage could not be added to the board.';

export interface PdfReaderPaneProps {
  readonly document: WorkspaceDocument;
  readonly revision: SourceRevision;
  readonly hash: string;
  /** The passage the reader was opened on. */
  readonly target?: PdfSelector;
  /** True when the command changed the document; absent where the reader may not change it. */
  readonly onCommand?: (command: Command) => boolean;
  /** Given while an excerpt is being re-pinned: the selection becomes its new passage. */
  readonly onUsePassage?: (selector: PdfSelector, text: string) => void;
}

export function PdfReaderPane({ document, revision, hash, target, onCommand, onUsePassage }: PdfReaderPaneProps) {
  const [selection, setSelection] = useState<PdfPassage | undefined>(undefined);
  const [jumpTarget, setJumpTarget] = useState<PdfSelector | undefined>(undefined);
  const [feedback, setFeedback] = useState('');
  const highlights = revision.pdfHighlights ?? [];

  useEffect(() => {
    setSelection(undefined);
    setJumpTarget(undefined);
    setFeedback('');
  }, [revision.id, target]);

  const shownTarget = jumpTarget ?? target;
  const onSelect = useCallback((passage: PdfPassage | undefined) => setSelection(passage), []);

  const clearSelection = () => {
    window.getSelection()?.removeAllRanges();
    setSelection(undefined);
  };

  const highlight = (passage: PdfPassage) => {
    if (onCommand === undefined) return;
    const changed = onCommand({
      type: 'highlightPdf',
      revisionId: revision.id,
      highlight: { id: newId(), selector: passage.selector, text: passage.text },
    });
    if (!changed) {
      setFeedback(HIGHLIGHT_FAILED);
      return;
    }
    clearSelection();
    setFeedback(HIGHLIGHTED);
  };

  const destination = extractDestination(document);
  const extract = (selector: PdfSelector, text: string): boolean => {
    if (onCommand === undefined) return false;
    const changed = onCommand({ type: 'saveExcerpt', ...excerptCard(document, revision, selector, text, newId) });
    setFeedback(changed ? `Added to ${destination}.` : EXTRACT_FAILED);
    return changed;
  };

  const copy = (passage: PdfPassage) => {
    if (navigator.clipboard === undefined) {
      setFeedback(COPY_BY_SHORTCUT);
      return;
    }
    navigator.clipboard.writeText(passage.text).then(
      () => setFeedback(PASSAGE_COPIED),
      () => setFeedback(COPY_BLOCKED),
    );
  };

  const deleteHighlight = (id: string) => {
    if (onCommand?.({ type: 'deletePdfHighlight', revisionId: revision.id, id }) !== true) return;
    setJumpTarget(undefined);
    setFeedback(HIGHLIGHT_DELETED);
  };

  const tools =
    selection === undefined ? null : onUsePassage !== undefined ? (
      <button
        type="button"
        className="excerpt-action"
        onClick={() => {
          onUsePassage(selection.selector, selection.text);
          clearSelection();
        }}
      >
        Use this passage
      </button>
    ) : (
      <div className="pdf-selection-tools" role="group" aria-label="Selected PDF passage">
        {onCommand === undefined ? null : (
          <button type="button" onClick={() => highlight(selection)}>
            Highlight
          </button>
        )}
        {onCommand === undefined ? null : (
          <button
            type="button"
            title={`Add to ${destination}`}
            onClick={() => {
              if (extract(selection.selector, selection.text)) clearSelection();
            }}
          >
            Extract to board
          </button>
        )}
        <button type="button" onClick={() => copy(selection)}>
          Copy
        </button>
      </div>
    );

  return (
    <>
      <Suspense fallback={<p className="pdf-status">{OPENING_PDF}</p>}>
        <PdfSource
          key={revision.id}
          hash={hash}
          {...(shownTarget === undefined ? {} : { target: shownTarget })}
          highlights={highlights}
          selectionTools={
            <>
              {tools}
              {feedback === '' ? null : (
                <p className="pdf-feedback" role="status">
                  {feedback}
                </p>
              )}
            </>
          }
          onSelect={onSelect}
        />
      </Suspense>
      {highlights.length === 0 ? null : (
        <section className="pdf-highlights" aria-label="Highlights">
          <h3>{`Highlights (${highlights.length})`}</h3>
          <ul>
            {highlights.map((entry) => (
              <li key={entry.id}>
                <button
                  type="button"
                  className="pdf-highlight-jump"
                  onClick={() => {
                    setFeedback('');
                    setJumpTarget(entry.selector);
                  }}
                >
                  <span className="pdf-highlight-page">{locatorLabel(entry.selector)}</span> {entry.text}
                </button>
                {onCommand === undefined ? null : (
                  <>
                    <button type="button" title={`Add to ${destination}`} onClick={() => extract(entry.selector, entry.text)}>
                      Extract highlight to board
                    </button>
                    <button type="button" aria-label="Delete highlight" onClick={() => deleteHighlight(entry.id)}>
                      Delete
                    </button>
                  </>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}
