import { useState } from 'react';
import { Dialog } from './Dialog';
import { Dropdown, type DropdownOption } from './Dropdown';
import { ScrubNumber } from './ScrubNumber';
import { Switch } from './Switch';
import { ToolbarButton } from './ToolbarButton';
import { WorkspaceMark } from './WorkspaceMark';

const DEMO_BOARDS: DropdownOption[] = [
  { value: 'inbox', label: 'Inbox' },
  { value: 'research', label: 'Research' },
  { value: 'archive', label: 'Archive', disabled: true },
  { value: 'reading', label: 'Reading list' },
];

/**
 * Every shared control on one screen, each holding its own state, for driving
 * the controls from a browser test without a workspace behind them.
 */
export function ControlsDemo() {
  const [previews, setPreviews] = useState(true);
  const [board, setBoard] = useState('inbox');
  const [width, setWidth] = useState(320);
  const [widthPreview, setWidthPreview] = useState<number | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [snap, setSnap] = useState(false);

  return (
    <main className="controls-demo">
      <WorkspaceMark />
      <Switch label="Automatic link previews" checked={previews} onChange={setPreviews} />
      <Dropdown label="Capture destination" name="destination" value={board} options={DEMO_BOARDS} onChange={setBoard} />
      <ToolbarButton hint="Note · N" aria-label="Add note">
        N
      </ToolbarButton>
      <ScrubNumber
        aria-label="Placement width"
        value={widthPreview ?? width}
        min={140}
        max={1600}
        step="any"
        onEdit={setWidth}
        onScrub={(value, final) => {
          if (!final) {
            setWidthPreview(value);
            return;
          }
          setWidthPreview(null);
          if (value !== null) setWidth(value);
        }}
      />
      <button type="button" onClick={() => setDialogOpen(true)}>
        Open dialog
      </button>
      {dialogOpen ? (
        <Dialog title="Board settings" className="workspace-utility" onClose={() => setDialogOpen(false)}>
          <Switch label="Snap to grid" checked={snap} onChange={setSnap} />
          <Dropdown label="Inbox destination board" options={DEMO_BOARDS} />
        </Dialog>
      ) : null}
    </main>
  );
}
