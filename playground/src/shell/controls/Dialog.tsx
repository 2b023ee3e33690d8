import { ArrowLeft, Ellipsis, X } from 'lucide-react';
import {
  useContext,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
  type RefObject,
  type SyntheticEvent,
} from 'react';
import { playDialogEntrance, playDialogExit, isMotionAllowed, type MotionHandle } from './dialogMotion';
import { tabbableElements, tabTrapTarget } from './focusTrap';
import { MaterialDialogStatus } from './materialDialogStatus';

export interface DialogProps {
  title: string;
  children?: ReactNode;
  /** Asked to close; the owner closes the dialog by no longer drawing it. */
  onClose: () => void;
  /** Given, the header offers "More actions". */
  onOptions?: () => void;
  /** Receives the header's slot element, where the owner can portal its own actions. */
  actionSlot?: Ref<HTMLDivElement>;
  initialFocus?: RefObject<HTMLElement | null>;
  showTitle?: boolean;
  closeLabel?: string;
  /** The close button is shown but refuses, as while the dialog's own work must finish first. */
  closeDisabled?: boolean;
  className?: string;
}

const BACK_TO_BOARD_LABEL = 'Back to board';
const HEADER_ICON_SIZE_PX = 16;

function hasClass(className: string, name: string): boolean {
  return className.split(/\s+/).includes(name);
}

function CloseButton({ label, disabled, onClick }: { label: string; disabled: boolean; onClick: () => void }) {
  if (label === BACK_TO_BOARD_LABEL) {
    return (
      <button type="button" className="writing-exit" onClick={onClick}>
        <ArrowLeft size={HEADER_ICON_SIZE_PX} aria-hidden="true" />
        {BACK_TO_BOARD_LABEL}
      </button>
    );
  }
  return (
    <button type="button" aria-label={label} disabled={disabled} onClick={onClick}>
      <X size={HEADER_ICON_SIZE_PX} aria-hidden="true" />
    </button>
  );
}

/**
 * A modal dialog. It takes the focus when it opens, keeps Tab inside, closes on
 * Escape through its owner, and gives the focus back to whatever had it before
 * once it is gone.
 */
export function Dialog({
  title,
  children,
  onClose,
  onOptions,
  actionSlot,
  initialFocus,
  showTitle = true,
  closeLabel = 'Close dialog',
  closeDisabled = false,
  className = '',
}: DialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  // Read while rendering, before any child can take the focus on mount.
  const [opener] = useState(() => document.activeElement);
  const onCloseRef = useRef(onClose);
  const entranceRef = useRef<MotionHandle | null>(null);
  const exitRef = useRef<(MotionHandle & { restore(): void }) | null>(null);
  const restoreFrameRef = useRef(0);
  const focusReturnTimerRef = useRef(0);
  const recordingStatus = useContext(MaterialDialogStatus);

  const isMaterialDialog = hasClass(className, 'material-dialog');
  const closesAtOnce = hasClass(className, 'voice-note-dialog');

  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (dialog === null) return undefined;
    window.clearTimeout(focusReturnTimerRef.current);
    if (!dialog.open) dialog.showModal();
    const focusTarget = initialFocus?.current ?? (isMaterialDialog ? headerRef.current : null);
    focusTarget?.focus();
    entranceRef.current = playDialogEntrance(dialog, hasClass(className, 'stack-tray'));
    return () => {
      entranceRef.current?.stop();
      exitRef.current?.stop();
      exitRef.current = null;
      window.cancelAnimationFrame(restoreFrameRef.current);
      dialog.close();
      focusReturnTimerRef.current = window.setTimeout(() => {
        const focusIsLost = document.activeElement === null || document.activeElement === document.body;
        if (focusIsLost && opener instanceof HTMLElement && opener.isConnected) opener.focus();
      }, 0);
    };
    // The dialog opens once per mount; later changes of these inputs do not reopen it.
  }, []);

  const requestClose = () => {
    const dialog = dialogRef.current;
    if (exitRef.current !== null || dialog === null) return;
    if (closesAtOnce || !isMotionAllowed()) {
      onCloseRef.current();
      return;
    }
    entranceRef.current?.stop();
    const exit = playDialogExit(dialog, () => {
      exitRef.current = null;
      onCloseRef.current();
      // An owner that keeps the dialog open gets it back as it was on the next
      // frame; one that closes it unmounts it first, which cancels the frame.
      restoreFrameRef.current = window.requestAnimationFrame(() => exit.restore());
    });
    exitRef.current = exit;
  };

  const handleCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    requestClose();
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key !== 'Tab' || event.defaultPrevented) return;
    const dialog = event.currentTarget;
    const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const target = tabTrapTarget<HTMLElement>(tabbableElements(dialog), active, dialog, event.shiftKey);
    if (target === null) return;
    event.preventDefault();
    target.focus();
  };

  return (
    <dialog
      ref={dialogRef}
      className={className === '' ? undefined : className}
      aria-label={title}
      // Focusable by script and by a click on its own text, so such a click
      // leaves the focus inside rather than on the page, where the window's
      // keys (Space to pan, board keys) would take it.
      tabIndex={-1}
      onCancel={handleCancel}
      onKeyDown={handleKeyDown}
    >
      <div className="modal-top" ref={headerRef} tabIndex={isMaterialDialog ? -1 : undefined}>
        {showTitle ? <span>{title}</span> : null}
        {isMaterialDialog ? recordingStatus : null}
        <div className="modal-title-actions">
          {actionSlot === undefined ? null : <div className="modal-action-slot" ref={actionSlot} />}
          {onOptions === undefined ? null : (
            <button type="button" aria-label="More actions" aria-haspopup="dialog" onClick={onOptions}>
              <Ellipsis size={HEADER_ICON_SIZE_PX} aria-hidden="true" />
            </button>
          )}
          <CloseButton label={closeLabel} disabled={closeDisabled} onClick={requestClose} />
        </div>
      </div>
      {children}
    </dialog>
  );
}
