// The board's creation dock: the navigation and creation tools with undo and
// redo, drawn from the dock's entry list.

import {
  Columns3,
  FileText,
  Hand,
  ImagePlus,
  type LucideIcon,
  Mic,
  MousePointer2,
  Palette,
  Redo2,
  SquareDashed,
  StickyNote,
  Undo2,
  Zap,
} from 'lucide-react';
import { ToolbarButton } from '../controls';
import { DOCK_LABEL, type DockAction, type DockState, dockEntries } from './menus';
import './actions.css';

const ICON_SIZE_PX = 18;

const DOCK_ICONS: Readonly<Record<DockAction, LucideIcon>> = {
  select: MousePointer2,
  hand: Hand,
  note: StickyNote,
  document: FileText,
  image: ImagePlus,
  voice: Mic,
  quickCapture: Zap,
  swatch: Palette,
  section: SquareDashed,
  column: Columns3,
  undo: Undo2,
  redo: Redo2,
};

export interface CreationDockProps {
  readonly state: DockState;
  /** `fromKeyboard`: the click carried no pointer click count. */
  readonly onActivate: (action: DockAction, fromKeyboard: boolean) => void;
  /** Entries the window cannot carry out, left out of the dock. */
  readonly omit?: ReadonlySet<DockAction>;
}

export function CreationDock({ state, onActivate, omit }: CreationDockProps) {
  const entries = dockEntries(state).filter((entry) => entry.kind !== 'button' || omit?.has(entry.action) !== true);
  return (
    <nav aria-label={DOCK_LABEL} className="creation-dock floating-surface">
      {entries.map((entry, index) =>
        entry.kind === 'divider' ? (
          <span key={`divider-${index}`} className="creation-dock-divider" aria-hidden="true" />
        ) : (
          <ToolbarButton
            key={entry.action}
            hint={entry.hint}
            aria-label={entry.label}
            data-tool={entry.action}
            {...(entry.pressed === undefined ? {} : { 'aria-pressed': entry.pressed })}
            disabled={entry.disabled === true}
            onClick={(event) => onActivate(entry.action, event.detail === 0)}
          >
            <DockIcon action={entry.action} />
          </ToolbarButton>
        ),
      )}
    </nav>
  );
}

function DockIcon({ action }: { readonly action: DockAction }) {
  const Icon = DOCK_ICONS[action];
  return <Icon size={ICON_SIZE_PX} aria-hidden="true" />;
}
