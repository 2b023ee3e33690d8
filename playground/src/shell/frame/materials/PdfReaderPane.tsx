// The source reader's PDF part: the reader itself, loaded with pdf.js only
// when a PDF is first shown, the tools for a selected passage and the list
// of the version's highlights.

import { useCallback, useEffect, useState } from 'react';
import { newId } from '../../../model/document';
import type { PdfHighlight, PdfSelector, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import type { PdfPassage } from '../../../media/pdfSelection';
import { extractTitle, PdfHighlightList } from './PdfHighlightList';
import { lazyView } from '../../lazyView';

const OPENING_PDF = 'Opening PDF…';
const PdfSource = lazyView(() => import('./PdfSource').then((module) => module.PdfSource), <p className="pdf-status">{OPENING_PDF}</p>);
const HIGHLIGHT_FAILED = 'This highlight could not be saved.';
const HIGHLIGHTED = 'Highlighted in PDF.';
const PASSAGE_COPIED = 'Passage copied.';
const COPY_BLOCKED = 'Copy was blocked. Use your system shortcut to copy the selection.';
const COPY_BY_SHORTCUT = 'Use your system shortcut to copy the selection.';
const HIGHLIGHT_DELETED = 'Highlight deleted.';
const EXTRACT_FAILED = 'This passage could not be added to the board.';

/** What the window offers for taking PDF passages onto the open board. */
export interface PdfExtraction {
  /** The name of the board, and column, the card goes to; undefined while no board is open. */
  readonly destination: string | undefined;
  /** Places a quotation card of the passage; true when it landed. */
  readonly onExtract: (revision: SourceRevision, selector: PdfSelector, text: string) => boolean;
}

export interface PdfReaderPaneProps {
  readonly revision: SourceRevision;
  readonly hash: string;
  /** The passage the reader was opened on. */
  readonly target?: PdfSelector;
  /** True when the command changed the document; absent where the reader may not change it. */
  readonly onCommand?: (command: Command) => boolean;
  /** Given while an excerpt is being re-pinned: the selection becomes its new passage. */
  readonly onUsePassage?: (selector: PdfSelector, text: string) => void;
  /** Absent where passages cannot be taken to a board. */
  readonly extraction?: PdfExtraction;
}

/** A highlight chosen in the list; each choice counts, so choosing the same one again goes back to it. */
interface JumpTarget {
  readonly selector: PdfSelector;
  readonly visit: number;
}

export function PdfReaderPane({ revision, hash, target, onCommand, onUsePassage, extraction }: PdfReaderPaneProps) {
  const [selection, setSelection] = useState<PdfPassage | undefined>(undefined);
  const [jumpTarget, setJumpTarget] = useState<JumpTarget | undefined>(undefined);
  const [feedback, setFeedback] = useState('');
  const highlights = revision.pdfHighlights ?? [];

  useEffect(() => {
    setSelection(undefined);
    setJumpTarget(undefined);
    setFeedback('');
  }, [revision.id, target]);

  const shownTarget = jumpTarget?.selector ?? target;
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

  const destination = extraction?.destination;
  const extract = (selector: PdfSelector, text: string): boolean => {
    const placed = extraction?.onExtract(revision, selector, text) === true;
    setFeedback(placed ? `Added to ${destination ?? ''}.` : EXTRACT_FAILED);
    return placed;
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

  const deleteHighlight = (highlight: PdfHighlight) => {
    if (onCommand?.({ type: 'deletePdfHighlight', revisionId: revision.id, id: highlight.id }) !== true) return;
    setJumpTarget(undefined);
    setFeedback(HIGHLIGHT_DELETED);
  };

  const jump = (highlight: PdfHighlight) => {
    setFeedback('');
    setJumpTarget((previous) => ({ selector: highlight.selector, visit: (previous?.visit ?? 0) + 1 }));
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
        {extraction === undefined ? null : (
          <button
            type="button"
            title={extractTitle(destination)}
            disabled={destination === undefined}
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
      <PdfSource
        key={revision.id}
        hash={hash}
        {...(shownTarget === undefined ? {} : { target: shownTarget })}
        {...(jumpTarget === undefined ? {} : { targetVisit: jumpTarget.visit })}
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
      <PdfHighlightList
        highlights={highlights}
        onJump={jump}
        destination={destination}
        {...(extraction === undefined ? {} : { onExtract: (highlight: PdfHighlight) => extract(highlight.selector, highlight.text) })}
        {...(onCommand === undefined ? {} : { onDelete: deleteHighlight })}
      />
    </>
  );
}
