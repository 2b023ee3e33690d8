// Saving a passage or a timecode of a source as an excerpt card: quoted as
// it stands, or paraphrased, with the user's own comment.

import { useState, type FormEvent } from 'react';
import { newId, ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import { locatorLabel, type Evidence, type EvidenceMode, type Material } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { Dialog } from '../../controls';
import { PIN_CHANGED, reanchorCommand } from './sourcePin';
import type { ExcerptChoice } from './excerptChoice';

export type { ExcerptChoice } from './excerptChoice';

const INTERPRETATION_MAX = 12_000;
const PARAPHRASE_NEEDED = 'Write the paraphrase to save it.';
const NOT_SAVED = 'The excerpt could not be saved.';
const EXCERPT_SIZE = { w: 340, h: 230 };
const BESIDE_SOURCE_GAP = 40;
const ROLES: Readonly<Record<EvidenceMode, string>> = { quotation: 'Quotation', paraphrase: 'Paraphrase', marker: 'Timecode' };

/** The excerpt material and its card for a choice saved in `mode`. */
export function excerptOf(
  document: WorkspaceDocument,
  choice: ExcerptChoice,
  mode: EvidenceMode,
  interpretation: string,
  makeId: () => Id,
): { object: Material; placement: { id: Id; objectId: Id; x: number; y: number; w: number; h: number; rotation: number } } {
  const { revision, selector, text } = choice;
  const label = locatorLabel(selector);
  const comment = interpretation.trim();
  const object: Material = {
    id: makeId(),
    kind: 'excerpt',
    title: `${revision.title} · ${label}`,
    body: mode === 'quotation' ? text : comment,
    role: ROLES[mode],
    sourceId: revision.sourceId,
    locator: label,
    evidence: { revisionId: revision.id, selector, selectedText: text, mode, ...(comment === '' ? {} : { interpretation: comment }) },
  };
  const sourceCard = document.placements.find((placement) => placement.objectId === revision.sourceId);
  const position = sourceCard === undefined ? { x: 0, y: 0 } : { x: sourceCard.x + sourceCard.w + BESIDE_SOURCE_GAP, y: sourceCard.y };
  return { object, placement: { id: makeId(), objectId: object.id, ...position, ...EXCERPT_SIZE, rotation: 0 } };
}

export interface ExcerptDialogProps {
  readonly document: WorkspaceDocument;
  readonly choice: ExcerptChoice;
  /** The excerpt whose pin moves to the choice; absent when the choice makes a new excerpt. */
  readonly reanchoring?: Material & { evidence: Evidence };
  readonly onCommand: (command: Command) => boolean;
  readonly onSaved: () => void;
  readonly onClose: () => void;
}

function PreviousSelection({ document, evidence }: { readonly document: WorkspaceDocument; readonly evidence: Evidence }) {
  const earlier = ownMember(document.sourceRevisions, evidence.revisionId);
  return (
    <div className="excerpt-previous">
      <h3>Previous selection</h3>
      <p>
        {earlier?.filename ?? earlier?.title ?? ''} · {locatorLabel(evidence.selector)}
      </p>
      {evidence.mode === 'quotation' && evidence.selectedText !== '' ? <blockquote>{evidence.selectedText}</blockquote> : null}
    </div>
  );
}

export function ExcerptDialog({ document, choice, reanchoring, onCommand, onSaved, onClose }: ExcerptDialogProps) {
  const timecode = choice.selector.kind === 'time';
  const earlier = reanchoring?.evidence;
  const [mode, setMode] = useState<EvidenceMode>(timecode ? 'marker' : earlier !== undefined && earlier.mode !== 'marker' ? earlier.mode : 'quotation');
  const [interpretation, setInterpretation] = useState(earlier?.interpretation ?? '');
  const [problem, setProblem] = useState('');

  const save = (event: FormEvent) => {
    event.preventDefault();
    if (mode === 'paraphrase' && interpretation.trim() === '') {
      setProblem(PARAPHRASE_NEEDED);
      return;
    }
    if (reanchoring !== undefined) {
      if (!onCommand(reanchorCommand(reanchoring, choice, mode, interpretation))) {
        setProblem(PIN_CHANGED);
        return;
      }
      onSaved();
      return;
    }
    const { object, placement } = excerptOf(document, choice, mode, interpretation, newId);
    if (!onCommand({ type: 'saveExcerpt', object, placement })) {
      setProblem(NOT_SAVED);
      return;
    }
    onSaved();
  };

  return (
    <Dialog title={reanchoring === undefined ? 'Save excerpt' : 'Update source pin'} className="excerpt-dialog" onClose={onClose}>
      <form onSubmit={save}>
        {earlier === undefined ? null : <PreviousSelection document={document} evidence={earlier} />}
        <p>
          {earlier === undefined ? null : 'New selection · '}
          {earlier === undefined ? choice.revision.title : (choice.revision.filename ?? choice.revision.title)} · {locatorLabel(choice.selector)}
        </p>
        {choice.text === '' ? null : <blockquote>{choice.text}</blockquote>}
        {timecode ? null : (
          <label>
            Use as{' '}
            <select aria-label="Excerpt type" value={mode} onChange={(event) => setMode(event.target.value as EvidenceMode)}>
              <option value="quotation">Quotation</option>
              <option value="paraphrase">Paraphrase</option>
            </select>
          </label>
        )}
        <textarea
          aria-label="Paraphrase or comment"
          placeholder="Add a paraphrase or your own comment…"
          maxLength={INTERPRETATION_MAX}
          value={interpretation}
          onChange={(event) => {
            setInterpretation(event.target.value);
            setProblem('');
          }}
        />
        {problem === '' ? null : <p role="alert">{problem}</p>}
        <button type="submit">{reanchoring === undefined ? 'Place excerpt on board' : 'Update source pin'}</button>
      </form>
    </Dialog>
  );
}
