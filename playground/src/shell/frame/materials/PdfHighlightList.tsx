// The highlights of the PDF version shown in the source reader: each one's
// page and text leads back to it in the PDF, and it can be taken onto the
// board as a quotation or removed.

import { locatorLabel, type PdfHighlight } from '../../../model/material';

export const NO_BOARD_TITLE = 'Open a board first';

/** The tooltip of a button that puts a passage on the board named `destination`. */
export function extractTitle(destination: string | undefined): string {
  return destination === undefined ? NO_BOARD_TITLE : `Add to ${destination}`;
}

export interface PdfHighlightListProps {
  readonly highlights: readonly PdfHighlight[];
  readonly onJump: (highlight: PdfHighlight) => void;
  /** Where "Extract highlight to board" puts the card; undefined while no board is open. */
  readonly destination: string | undefined;
  /** Absent where highlights cannot be taken to a board. */
  readonly onExtract?: (highlight: PdfHighlight) => void;
  /** Absent where the document cannot be changed. */
  readonly onDelete?: (highlight: PdfHighlight) => void;
}

export function PdfHighlightList({ highlights, onJump, destination, onExtract, onDelete }: PdfHighlightListProps) {
  if (highlights.length === 0) return null;
  return (
    <section className="pdf-highlights" aria-label="Highlights">
      <h3>{`Highlights (${highlights.length})`}</h3>
      <ul>
        {highlights.map((highlight) => (
          <li key={highlight.id}>
            <button type="button" className="pdf-highlight-jump" onClick={() => onJump(highlight)}>
              <span className="pdf-highlight-page">{locatorLabel(highlight.selector)}</span> {highlight.text}
            </button>
            {onExtract === undefined ? null : (
              <button type="button" title={extractTitle(destination)} disabled={destination === undefined} onClick={() => onExtract(highlight)}>
                Extract highlight to board
              </button>
            )}
            {onDelete === undefined ? null : (
              <button type="button" aria-label="Delete highlight" onClick={() => onDelete(highlight)}>
                Delete
              </button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
