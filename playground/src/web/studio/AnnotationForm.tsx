// The reader's annotation form: a short text saved to the Inbox as an
// annotation of the material, through the browser's capture queue.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { annotationRefusal } from './composerRules';

export const ANNOTATION_PLACEHOLDER = 'What does this material make you think of?';
const TEXT_ROWS = 3;

export interface AnnotationFormProps {
  readonly saving: boolean;
  readonly failure: string;
  readonly onSave: (text: string) => void;
  readonly onRefuse: (text: string) => void;
  readonly onCancel: () => void;
}

export function AnnotationForm({ saving, failure, onSave, onRefuse, onCancel }: AnnotationFormProps) {
  const [text, setText] = useState('');
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  useEffect(() => fieldRef.current?.focus(), []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (saving || text.trim() === '') return;
    const refusal = annotationRefusal(text);
    if (refusal === undefined) onSave(text.trim());
    else onRefuse(refusal);
  };
  return (
    <form className="studio-annotation-form" onSubmit={submit}>
      <label className="studio-field">
        Annotation
        <textarea ref={fieldRef} rows={TEXT_ROWS} placeholder={ANNOTATION_PLACEHOLDER} required value={text} onChange={(event) => setText(event.target.value)} />
      </label>
      <div className="studio-row">
        <button type="button" className="studio-button" disabled={saving} onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="studio-button studio-primary" disabled={saving || text.trim() === ''}>
          {saving ? 'Saving…' : 'Save annotation'}
        </button>
      </div>
      {failure === '' ? null : (
        <p role="alert" className="studio-error">
          {failure}
        </p>
      )}
    </form>
  );
}
