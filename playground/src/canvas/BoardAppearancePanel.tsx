// The board appearance popover as the workspace window opens it for the shown
// board: the surface and texture controls, the snap switch, the reset and the
// way to the defaults for new boards. Every choice is one reducer command;
// a dragged intensity is only previewed until it is let go.

import { appearancesEqual, defaultAppearance, validAppearance, type AppearanceDefaults } from '../board/appearance';
import type { BoardAppearance, WorkspaceDocument } from '../model/document';
import type { Command } from '../model/reducer';
import { Switch } from '../shell/controls';
import { AppearanceControls } from '../shell/settings/AppearanceControls';
import { AppearancePopover } from './AppearancePopover';
import { systemAppearanceMode } from './deviceAdapters';

export const kAppearancePanelTexts = {
  originalSurface: 'Original surface',
  snapToGrid: 'Snap to grid',
  reset: 'Reset to default',
  newBoardDefaults: 'New board defaults…',
} as const;

export interface BoardAppearancePanelProps {
  /** The document whose current board is the shown one. */
  readonly document: WorkspaceDocument;
  readonly lab: boolean;
  readonly defaults: AppearanceDefaults;
  /** The appearance the canvas paints while a change is tried, if any. */
  readonly preview: BoardAppearance | undefined;
  readonly onPreview: (appearance: BoardAppearance | undefined) => void;
  readonly commitCommand: (command: Command) => void;
  readonly onNewBoardDefaults: () => void;
  readonly close: () => void;
}

export function BoardAppearancePanel(props: BoardAppearancePanelProps) {
  const { document: doc, lab, defaults, preview, onPreview, commitCommand } = props;
  const own = validAppearance(doc.appearance);
  const shown = preview ?? own ?? defaultAppearance(defaults, systemAppearanceMode());
  const change = (appearance: BoardAppearance) => {
    onPreview(undefined);
    if (own === undefined || !appearancesEqual(own, appearance)) commitCommand({ type: 'setBoardAppearance', appearance });
  };
  return (
    <AppearancePopover
      close={() => {
        onPreview(undefined);
        props.close();
      }}
    >
      {own === undefined ? <p className="board-appearance-original">{kAppearancePanelTexts.originalSurface}</p> : null}
      <AppearanceControls value={shown} lab={lab} selected={own !== undefined} onChange={change} onPreview={onPreview} />
      <div className="board-appearance-snap">
        <span aria-hidden="true">{kAppearancePanelTexts.snapToGrid}</span>
        <Switch
          label={kAppearancePanelTexts.snapToGrid}
          checked={doc.snapToGrid === true}
          onChange={(enabled) => commitCommand({ type: 'setBoardSnap', enabled })}
        />
      </div>
      <div className="board-appearance-actions">
        <button type="button" onClick={() => change(defaultAppearance(defaults, systemAppearanceMode()))}>
          {kAppearancePanelTexts.reset}
        </button>
        <button type="button" onClick={props.onNewBoardDefaults}>
          {kAppearancePanelTexts.newBoardDefaults}
        </button>
      </div>
    </AppearancePopover>
  );
}
