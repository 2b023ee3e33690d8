import { Check, FileText, Inbox, Paperclip, X } from 'lucide-react';
import {
  useEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type FormEvent,
} from 'react';
import { chooseOriginalFile, uploadOriginalFile } from '../media/uploads';
import type { ImageOrigin } from '../model/material';
import { invokeCommand, rejectionText } from '../shell/bridge';
import { Dropdown, type DropdownOption } from '../shell/controls';
import { imageOriginFromTransfer, urlFromTransfer } from './webTransfers';

const MAX_NOTE_CHARACTERS = 65_000;
const INBOX = 'Inbox';
const INBOX_VALUE = 'inbox';
const BOARD_VALUE = 'board';
const STATUS_ICON_PX = 19;
const ROW_ICON_PX = 15;
const ATTACH_ICON_PX = 17;
const UNSUPPORTED_IMAGE = 'Choose a supported image.';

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

interface AttachedOriginal {
  hash: string;
  mime: string;
  filename: string;
  origin?: ImageOrigin;
}

// One capture id per page load: a retry after a failure sends the same id, so
// the queue keeps at most one capture for this window.
const CAPTURE_ID = crypto.randomUUID();

function isImageType(mime: string): boolean {
  return mime.startsWith('image/');
}

function transferHasFilesOrLinks(types: readonly string[]): boolean {
  return types.includes('Files') || types.includes('text/uri-list');
}

export function QuickCaptureApp() {
  const [note, setNote] = useState('');
  const [original, setOriginal] = useState<AttachedOriginal | null>(null);
  const [target, setTarget] = useState<CaptureTarget | null>(null);
  const [toBoard, setToBoard] = useState(false);
  const [busy, setBusy] = useState(false);
  const [savedName, setSavedName] = useState<string | null>(null);
  const [error, setError] = useState('');
  // Set before the first await, so a second action in the same turn is refused.
  const taskRunning = useRef(false);
  const noteField = useRef<HTMLTextAreaElement>(null);
  const doneButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    noteField.current?.focus();
    let mounted = true;
    invokeCommand<CaptureTarget | null>('quick_capture_target')
      .then((frozen) => {
        if (mounted) setTarget(frozen);
      })
      .catch(() => undefined);
    return () => {
      mounted = false;
    };
  }, []);

  // The saved view can first draw while the save still counts as running, its
  // buttons disabled: a disabled button refuses the focus, so it moves there
  // once they are enabled.
  useEffect(() => {
    if (savedName !== null && !busy) doneButton.current?.focus();
  }, [savedName, busy]);

  // The window's keys work wherever its focus is, also when it fell to the
  // page itself because the focused field went away with the form.
  const windowKeys = useRef<(event: KeyboardEvent) => void>(() => undefined);
  useEffect(() => {
    const listener = (event: KeyboardEvent) => windowKeys.current(event);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);

  const empty = note.trim() === '' && original === null;

  async function runTask(task: () => Promise<void>) {
    if (taskRunning.current) return;
    taskRunning.current = true;
    setBusy(true);
    setError('');
    try {
      await task();
    } catch (reason) {
      setError(rejectionText(reason));
    } finally {
      taskRunning.current = false;
      setBusy(false);
    }
  }

  function save() {
    if (empty || savedName !== null) return;
    const destination = toBoard && target !== null ? target : null;
    const details = {
      ...(original === null ? {} : { original }),
      ...(destination === null ? {} : { destination }),
    };
    void runTask(async () => {
      await invokeCommand('quick_capture_submit', {
        id: CAPTURE_ID,
        body: note,
        ...(original === null && destination === null ? {} : { details }),
      });
      setSavedName(destination !== null && destination.name !== '' ? destination.name : INBOX);
    });
  }

  function finish(openInbox: boolean) {
    void runTask(async () => {
      if (openInbox) await invokeCommand('quick_capture_open_inbox');
      await invokeCommand('quick_capture_close');
    });
  }

  function attachFile(file: File, origin: ImageOrigin | undefined) {
    void runTask(async () => {
      const stored = await uploadOriginalFile(file);
      if (isImageType(file.type) && !isImageType(stored.mime)) throw new Error(UNSUPPORTED_IMAGE);
      const keepsOrigin = origin !== undefined && isImageType(stored.mime);
      setOriginal({ hash: stored.hash, mime: stored.mime, filename: stored.filename, ...(keepsOrigin ? { origin } : {}) });
      noteField.current?.focus();
    });
  }

  // True when the transfer held a file; the upload then runs as a task.
  function attachFromTransfer(transfer: DataTransfer): boolean {
    const file = transfer.files[0];
    if (file === undefined) return false;
    attachFile(file, imageOriginFromTransfer(transfer));
    return true;
  }

  function attachWithPicker() {
    void runTask(async () => {
      const chosen = await chooseOriginalFile(false);
      if (chosen === null) return;
      setOriginal({ hash: chosen.hash, mime: chosen.mime, filename: chosen.filename });
      noteField.current?.focus();
    });
  }

  function onDragOver(event: DragEvent) {
    if (transferHasFilesOrLinks([...event.dataTransfer.types])) event.preventDefault();
  }

  function onDrop(event: DragEvent) {
    if (event.target instanceof Element && event.target.closest('[role="combobox"]') !== null) return;
    const transfer = event.dataTransfer;
    const link = urlFromTransfer(transfer);
    if (transfer.files.length === 0 && link === undefined) return;
    event.preventDefault();
    if (attachFromTransfer(transfer)) return;
    if (link !== undefined && !taskRunning.current) setNote(link);
  }

  function onPaste(event: ClipboardEvent) {
    if (attachFromTransfer(event.clipboardData)) event.preventDefault();
  }

  windowKeys.current = onKeyDown;
  function onKeyDown(event: KeyboardEvent) {
    if (event.key === 'Escape' && !taskRunning.current) {
      event.preventDefault();
      finish(false);
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (savedName !== null) finish(false);
      else save();
    }
  }

  function onSubmit(event: FormEvent) {
    event.preventDefault();
    save();
  }

  if (savedName !== null) {
    return (
      <main className="capture">
        <div className="capture-saved">
          <p role="status" className="capture-status">
            <Check size={STATUS_ICON_PX} aria-hidden="true" />
            {savedName === INBOX ? ' Saved to Inbox' : ` Saved for ${savedName}`}
          </p>
          {error && <p role="alert" className="capture-error">{error}</p>}
          <div className="capture-footer">
            <button type="button" className="capture-quiet" disabled={busy} onClick={() => finish(true)}>
              <Inbox size={ROW_ICON_PX} aria-hidden="true" />
              Open Inbox
            </button>
            <button type="button" ref={doneButton} disabled={busy} onClick={() => finish(false)}>
              Done
            </button>
          </div>
        </div>
      </main>
    );
  }

  const destinations: DropdownOption[] = [{ value: INBOX_VALUE, label: INBOX }];
  if (target !== null) destinations.push({ value: BOARD_VALUE, label: target.name });
  const boardChosen = toBoard && target !== null;

  return (
    <main className="capture">
      <form aria-busy={busy} onSubmit={onSubmit} onDragOver={onDragOver} onDrop={onDrop}>
        <p id="capture-hint" className="capture-hint">
          Write a note, paste a link, or attach a file. Leave it in Inbox to place on a board later.
        </p>
        <textarea
          ref={noteField}
          className="capture-note"
          aria-label="Capture an idea or link"
          aria-describedby="capture-hint"
          placeholder={original === null ? 'Write or paste here…' : 'Add a note…'}
          maxLength={MAX_NOTE_CHARACTERS}
          readOnly={busy}
          value={note}
          onChange={(event) => setNote(event.target.value)}
          onPaste={onPaste}
        />
        {original !== null && (
          <div className="capture-attachment">
            <FileText size={ROW_ICON_PX} aria-hidden="true" />
            <span className="capture-attachment-name" title={original.filename}>
              {original.filename}
            </span>
            <button
              type="button"
              className="capture-quiet"
              aria-label="Remove attachment"
              title="Remove attachment"
              disabled={busy}
              onClick={() => setOriginal(null)}
            >
              <X size={ROW_ICON_PX} aria-hidden="true" />
            </button>
          </div>
        )}
        {error && <p role="alert" className="capture-error">{error}</p>}
        <div className="capture-footer">
          <button
            type="button"
            className="capture-quiet"
            aria-label="Attach file"
            title="Attach file"
            disabled={busy}
            onClick={attachWithPicker}
          >
            <Paperclip size={ATTACH_ICON_PX} aria-hidden="true" />
          </button>
          <Dropdown
            label="Capture destination"
            className="capture-destination"
            value={boardChosen ? BOARD_VALUE : INBOX_VALUE}
            options={destinations}
            disabled={busy}
            side="top"
            onChange={(value) => setToBoard(value === BOARD_VALUE)}
          />
          <button type="submit" disabled={busy || empty}>
            {busy ? 'Working…' : boardChosen ? 'Save to board' : 'Save to Inbox'}
          </button>
        </div>
      </form>
    </main>
  );
}
