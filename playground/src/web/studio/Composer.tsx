// The capture composer: a note, a link or a file saved to the Inbox through
// the browser's capture queue, so that nothing is lost while offline.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { ATTACHMENT_TYPES, checkComposer } from './composerRules';

export const COMPOSER_HINT = 'Save a note, link, or file to Inbox to find it later.';
export const COMPOSER_PLACEHOLDER = 'Write or paste here…';
const TEXT_ROWS = 4;

export interface ComposerProps {
  /** Stores the capture and waits for the flush that follows; fails with the text to show. */
  readonly save: (body: string, file: File | undefined) => Promise<void>;
  /** Shows a refusal or a failure in the notice line. */
  readonly notify: (text: string) => void;
}

export function Composer({ save, notify }: ComposerProps) {
  const [text, setText] = useState('');
  const [file, setFile] = useState<File | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const textRef = useRef<HTMLTextAreaElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  useEffect(() => textRef.current?.focus(), []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const check = checkComposer(text, file);
    if (check.kind === 'empty') return;
    if (check.kind === 'refused') {
      notify(check.text);
      return;
    }
    setSaving(true);
    save(check.body, file).catch((failure: unknown) => {
      setSaving(false);
      notify(String(failure));
    });
  };

  return (
    <form className="studio-composer" aria-label="Capture" onSubmit={submit}>
      <p className="studio-hint">{COMPOSER_HINT}</p>
      <label className="studio-field">
        Note or link
        <textarea ref={textRef} rows={TEXT_ROWS} placeholder={COMPOSER_PLACEHOLDER} required={file === undefined} value={text} onChange={(event) => setText(event.target.value)} />
      </label>
      <label className="studio-field">
        Attach a file
        <input ref={fileRef} type="file" accept={ATTACHMENT_TYPES} onChange={(event) => setFile(event.target.files?.[0] ?? undefined)} />
      </label>
      <button type="submit" className="studio-button studio-primary" disabled={saving}>
        Save to Inbox
      </button>
    </form>
  );
}
