// The workspace window's settings: preferences, the entry points to sync,
// Trash, archives and saved versions, and the default appearance of new
// boards. The frame owns which page shows and every action; this view only
// lays them out. Actions that the frame does not offer are left out.

import { RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode, type Ref } from 'react';
import type { BoardAppearance } from '../../model/document';
import {
  defaultAppearance,
  type AppearanceDefaults,
  type AppearanceMode,
} from '../../board/appearance';
import { systemAppearanceMode } from '../../canvas/deviceAdapters';
import { Dialog, Switch } from '../controls';
import { AppearanceControls } from './AppearanceControls';
import './settings.css';

export type SettingsPage = 'workspace' | 'appearance';

export const SETTINGS_TEXTS = {
  title: 'Settings',
  preferences: 'Preferences',
  newBoardDefaults: 'New board defaults',
  linkPreviews: 'Automatic link previews',
  linkPreviewsDetail: 'Contact linked sites to fetch previews.',
  workspace: 'Workspace',
  sync: 'Sync',
  needsReview: 'Needs review',
  trash: 'Trash',
  backups: 'Backups',
  export: 'Export',
  exportArchive: 'Export workspace archive…',
  exportJson: 'Export workspace…',
  importArchive: 'Import archive…',
  savedVersions: 'Saved versions…',
  allSettings: 'All settings',
  appearanceHeading: 'Default board appearance',
  appearanceDetail: 'Applies when you create a board or reset its appearance.',
  systemAppearance: 'System appearance',
  light: 'Light',
  dark: 'Dark',
} as const;

/** What the frame offers; an action it leaves out has no button. */
export interface SettingsActions {
  readonly openSync?: () => void;
  readonly openTrash?: () => void;
  readonly exportArchive?: () => void;
  readonly importArchive?: () => void;
  readonly openSavedVersions?: () => void;
  readonly exportJson: () => void;
}

export interface SettingsDialogProps {
  readonly page: SettingsPage;
  readonly desktop: boolean;
  readonly lab: boolean;
  /** A busy task runs: the export and import buttons wait for it. */
  readonly busy: boolean;
  readonly syncNeedsReview: boolean;
  readonly linkPreviews: boolean;
  readonly onLinkPreviewsChange: (on: boolean) => void;
  readonly appearanceDefaults: AppearanceDefaults;
  readonly onAppearanceDefault: (mode: AppearanceMode, appearance: BoardAppearance) => void;
  readonly actions: SettingsActions;
  readonly onPage: (page: SettingsPage) => void;
  readonly onClose: () => void;
}

const CHEVRON = '›';

function SettingRow({
  label,
  icon,
  end = CHEVRON,
  endClass,
  disabled,
  onClick,
  buttonRef,
}: {
  readonly label: string;
  readonly icon?: ReactNode;
  readonly end?: string;
  readonly endClass?: string;
  readonly disabled?: boolean;
  readonly onClick: () => void;
  readonly buttonRef?: Ref<HTMLButtonElement>;
}) {
  return (
    <button type="button" className="workspace-setting" disabled={disabled} onClick={onClick} ref={buttonRef}>
      {icon}
      <span className="workspace-setting-label">{label}</span>
      <span className={endClass ?? 'workspace-setting-chevron'} aria-hidden={endClass === undefined || undefined}>
        {end}
      </span>
    </button>
  );
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { page, onPage, onClose } = props;
  const [mode, setMode] = useState<AppearanceMode>(systemAppearanceMode);
  const firstButtonRef = useRef<HTMLButtonElement>(null);

  // Each page puts the focus on its first button, also when the dialog opens on it.
  useEffect(() => {
    firstButtonRef.current?.focus();
  }, [page]);

  const showAppearance = () => {
    setMode(systemAppearanceMode());
    onPage('appearance');
  };

  return (
    <Dialog title={SETTINGS_TEXTS.title} className="settings-dialog" initialFocus={firstButtonRef} onClose={onClose}>
      {page === 'workspace' ? (
        <WorkspacePage {...props} firstButtonRef={firstButtonRef} onShowAppearance={showAppearance} />
      ) : (
        <AppearancePage {...props} mode={mode} onMode={setMode} firstButtonRef={firstButtonRef} />
      )}
    </Dialog>
  );
}

function WorkspacePage({
  desktop,
  busy,
  syncNeedsReview,
  linkPreviews,
  onLinkPreviewsChange,
  actions,
  onClose,
  firstButtonRef,
  onShowAppearance,
}: SettingsDialogProps & {
  readonly firstButtonRef: Ref<HTMLButtonElement>;
  readonly onShowAppearance: () => void;
}) {
  // Every entry point leaves Settings before its own flow starts.
  const closingFirst = (action: () => void) => () => {
    onClose();
    action();
  };
  const { openSync, openTrash, exportArchive, importArchive, openSavedVersions } = actions;
  return (
    <div className="workspace-settings">
      <section aria-label={SETTINGS_TEXTS.preferences} className="settings-section">
        <SettingRow label={SETTINGS_TEXTS.newBoardDefaults} onClick={onShowAppearance} buttonRef={firstButtonRef} />
        {desktop ? (
          <div className="workspace-setting workspace-setting-toggle">
            <span className="workspace-setting-label">
              {SETTINGS_TEXTS.linkPreviews}
              <small>{SETTINGS_TEXTS.linkPreviewsDetail}</small>
            </span>
            <Switch checked={linkPreviews} onChange={onLinkPreviewsChange} label={SETTINGS_TEXTS.linkPreviews} />
          </div>
        ) : null}
      </section>
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.workspace}</h3>
        {desktop && openSync ? (
          <SettingRow
            label={SETTINGS_TEXTS.sync}
            icon={<RefreshCw size={14} aria-hidden="true" />}
            end={syncNeedsReview ? SETTINGS_TEXTS.needsReview : CHEVRON}
            endClass={syncNeedsReview ? 'workspace-setting-status' : undefined}
            onClick={closingFirst(openSync)}
          />
        ) : null}
        {openTrash ? <SettingRow label={SETTINGS_TEXTS.trash} onClick={closingFirst(openTrash)} /> : null}
      </section>
      <section className="settings-section">
        <h3>{desktop ? SETTINGS_TEXTS.backups : SETTINGS_TEXTS.export}</h3>
        {desktop ? (
          <>
            {exportArchive ? (
              <SettingRow label={SETTINGS_TEXTS.exportArchive} disabled={busy} onClick={closingFirst(exportArchive)} />
            ) : null}
            {importArchive ? (
              <SettingRow label={SETTINGS_TEXTS.importArchive} disabled={busy} onClick={closingFirst(importArchive)} />
            ) : null}
            {openSavedVersions ? (
              <SettingRow label={SETTINGS_TEXTS.savedVersions} disabled={busy} onClick={closingFirst(openSavedVersions)} />
            ) : null}
          </>
        ) : (
          <SettingRow label={SETTINGS_TEXTS.exportJson} disabled={busy} onClick={closingFirst(actions.exportJson)} />
        )}
      </section>
    </div>
  );
}

function AppearancePage({
  lab,
  appearanceDefaults,
  onAppearanceDefault,
  onPage,
  mode,
  onMode,
  firstButtonRef,
}: SettingsDialogProps & {
  readonly mode: AppearanceMode;
  readonly onMode: (mode: AppearanceMode) => void;
  readonly firstButtonRef: Ref<HTMLButtonElement>;
}) {
  const modes: readonly [AppearanceMode, string][] = [
    ['light', SETTINGS_TEXTS.light],
    ['dark', SETTINGS_TEXTS.dark],
  ];
  return (
    <div className="appearance-defaults">
      <button type="button" className="settings-back" onClick={() => onPage('workspace')} ref={firstButtonRef}>
        {SETTINGS_TEXTS.allSettings}
      </button>
      <h3>{SETTINGS_TEXTS.appearanceHeading}</h3>
      <p>{SETTINGS_TEXTS.appearanceDetail}</p>
      <div role="group" aria-label={SETTINGS_TEXTS.systemAppearance} className="appearance-mode">
        {modes.map(([value, label]) => (
          <button key={value} type="button" aria-pressed={mode === value} onClick={() => onMode(value)}>
            {label}
          </button>
        ))}
      </div>
      <AppearanceControls
        value={defaultAppearance(appearanceDefaults, mode)}
        lab={lab}
        onChange={(appearance) => onAppearanceDefault(mode, appearance)}
      />
    </div>
  );
}
