// The card's text while it is written in: the rich editor, or a plain field
// for a text the editor cannot hold whole. Loaded on the first edit, with
// the editor's engine, so a board draws without it.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { grownNoteHeight } from '../../board/cards';
import { InkEditor } from '../../store/ink/InkEditor';
import { editorHoldsWhole, materialTextFields } from '../../store/ink/inkText';
import { bodyLabel, type EditingFieldProps } from './bodyFields';

const CONTROL = 'nodrag nopan';

/** A text the rich editor cannot hold whole is edited as typed, Markdown and all. */
function PlainBodyEditor({ material, placement, actions, readOnly, reportsHeight, onEnded }: EditingFieldProps) {
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    fieldRef.current?.focus();
  }, []);
  useLayoutEffect(() => {
    const field = fieldRef.current;
    if (!reportsHeight || field === null || field !== document.activeElement) return;
    const grown = grownNoteHeight(placement.h, field.scrollHeight);
    if (grown !== undefined) actions.growNote(placement.id, grown);
  }, [material.body, reportsHeight]);
  return (
    <textarea
      ref={fieldRef}
      className={`material-body ${CONTROL}`}
      aria-label={bodyLabel(material)}
      readOnly={readOnly}
      value={material.body}
      onFocus={() => actions.beginText(material.id, placement.id)}
      // The plain field edits the Markdown body; the stored rich text it no
      // longer matches is dropped, or readers would keep showing the old text.
      onChange={(event) => actions.draftText(material.id, materialTextFields(material.kind, { body: event.target.value }))}
      onBlur={() => {
        actions.endText();
        onEnded();
      }}
    />
  );
}

function RichBodyEditor({ material, placement, actions, reportsHeight, onEnded }: EditingFieldProps) {
  const grow = (height: number) => {
    const grown = grownNoteHeight(placement.h, height);
    if (grown !== undefined) actions.growNote(placement.id, grown);
  };
  return (
    <InkEditor
      className={`material-body ${CONTROL}`}
      label={bodyLabel(material)}
      value={material.body}
      richText={material.richText}
      // Focused without scrolling: the board's camera, not the page, decides what shows.
      onEditor={(editor) => editor?.commands.focus('end', { scrollIntoView: false })}
      onBegin={() => actions.beginText(material.id, placement.id)}
      onChange={(value) => actions.draftText(material.id, materialTextFields(material.kind, value))}
      onEnd={() => {
        actions.endText();
        onEnded();
      }}
      {...(reportsHeight && { onMeasure: grow })}
    />
  );
}

/**
 * Whether the rich editor can hold the text is settled once as the edit
 * begins, so the field never changes under the caret.
 */
export function EditingBody(props: EditingFieldProps) {
  const [rich] = useState(() => editorHoldsWhole(props.material.body, props.material.richText));
  return rich ? <RichBodyEditor {...props} /> : <PlainBodyEditor {...props} />;
}
