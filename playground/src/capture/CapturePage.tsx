import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { failureText, invokeCommand } from '../shell/bridge';

const MAX_NOTE_CHARACTERS = 65_000;
const INBOX = 'Inbox';

interface CapturePoint {
  x: number;
  y: number;
}

interface CaptureTarget {
  boardId: string;
  name: string;
  point: CapturePoint;
  sectionId?: string;
  sectionIndex?: number;
}

// One capture id per page load: a retry after a failure sends the same id, so
// the queue keeps at most one capture for this window.
const CAPTURE_ID = crypto.randomUUID();

export function CapturePage() {
  const [note, setNote] = useState('');
  const [target, setTarget] = useState<CaptureTarget | null>(null);
  const [toBoard, setToBoard] = useState(false);
  const [busy, setBusy] = useState(false);
  const [savedName, setSavedName] = useState<string | null>(null);
  const [error, setError] = useState('');
  const noteField = useRef<HTMLTextAreaElement>(null);
  const doneButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    noteField.current?.focus();
    invokeCommand<CaptureTarget | null>('quick_capture_target')
      .then((frozen) => setTarget(frozen))
      .catch(() => setTarget(null));
  }, []);

  useEffect(() => {
    if (savedName !== null) doneButton.current?.focus();
  }, [savedName]);

  const blank = note.trim() === '';

  async function save() {
    if (busy || blank || savedName !== null) return;
    setBusy(true);
    setError('');
    const destination = toBoard && target ? target : null;
    try {
      await invokeCommand('quick_capture_submit', {
        id: CAPTURE_ID,
        body: note,
        details: destination ? { destination } : null,
      });
      setSavedName(destination ? destination.name : INBOX);
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setBusy(false);
    }
  }

  async function finish(openInbox: boolean) {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      if (openInbox) await invokeCommand('quick_capture_open_inbox');
      await invokeCommand('quick_capture_close');
    } catch (reason) {
      setError(failureText(reason));
      setBusy(false);
    }
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === 'Escape' && !busy && savedName === null) {
      event.preventDefault();
      void finish(false);
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (savedName !== null) void finish(false);
      else void save();
    }
  }

  function onSubmit(event: FormEvent) {
    event.preventDefault();
    void save();
  }

  if (savedName !== null) {
    return (
      <main className="capture" onKeyDown={onKeyDown}>
        <p role="status">{savedName === INBOX ? ' Saved to Inbox' : ` Saved for ${savedName}`}</p>
        {error && <p role="alert">{error}</p>}
        <button type="button" disabled={busy} onClick={() => void finish(true)}>
          Open Inbox
        </button>
        <button type="button" ref={doneButton} disabled={busy} onClick={() => void finish(false)}>
          Done
        </button>
      </main>
    );
  }

  return (
    <main className="capture" onKeyDown={onKeyDown}>
      <form onSubmit={onSubmit}>
        <p id="capture-hint">Write a note, paste a link, or attach a file. Leave it in Inbox to place on a board later.</p>
        <textarea
          ref={noteField}
          aria-label="Capture an idea or link"
          aria-describedby="capture-hint"
          placeholder="Write or paste here…"
          maxLength={MAX_NOTE_CHARACTERS}
          readOnly={busy}
          value={note}
          onChange={(event) => setNote(event.target.value)}
        />
        <select
          aria-label="Capture destination"
          value={toBoard && target ? 'board' : 'inbox'}
          onChange={(event) => setToBoard(event.target.value === 'board')}
        >
          <option value="inbox">{INBOX}</option>
          {target && <option value="board">{target.name}</option>}
        </select>
        {error && <p role="alert">{error}</p>}
        <button type="submit" disabled={busy || blank}>
          {busy ? 'Working…' : toBoard && target ? 'Save to board' : 'Save to Inbox'}
        </button>
      </form>
    </main>
  );
}
