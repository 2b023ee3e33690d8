import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { kAppearanceDefaultsKey } from '../../board/appearance';
import { installDialogSupport, pressEscape } from '../controls/testSupport';
import { SettingsDialog, type SettingsActions, type SettingsPage } from './SettingsDialog';
import { APPEARANCE_DEFAULT_NOT_STORED, LINK_PREVIEWS_KEY, useWorkspacePreferences } from './workspacePreferences';

interface HarnessOptions {
  readonly desktop?: boolean;
  readonly busy?: boolean;
  readonly syncNeedsReview?: boolean;
  readonly page?: SettingsPage;
  readonly actions?: Partial<SettingsActions>;
}

const announced: string[] = [];
let closed = 0;
let shownLinkPreviews: boolean | undefined;

function Harness({ desktop = true, busy = false, syncNeedsReview = false, page = 'workspace', actions = {} }: HarnessOptions) {
  const preferences = useWorkspacePreferences((text) => announced.push(text));
  const [shown, setShown] = useState<SettingsPage | undefined>(page);
  shownLinkPreviews = preferences.linkPreviews;
  if (shown === undefined) return null;
  return (
    <SettingsDialog
      page={shown}
      desktop={desktop}
      lab={false}
      busy={busy}
      syncNeedsReview={syncNeedsReview}
      linkPreviews={preferences.linkPreviews}
      onLinkPreviewsChange={preferences.setLinkPreviews}
      appearanceDefaults={preferences.appearanceDefaults}
      onAppearanceDefault={preferences.setAppearanceDefault}
      actions={{ exportJson: () => undefined, ...actions }}
      onPage={setShown}
      onClose={() => {
        closed += 1;
        setShown(undefined);
      }}
    />
  );
}

/** Each action records its name, and whether Settings had closed by then. */
function allActions(calls: string[]): SettingsActions {
  const record = (name: string) => () => {
    calls.push(closed > 0 ? `${name} after closing` : name);
  };
  return {
    openSync: record('sync'),
    openTrash: record('trash'),
    exportArchive: record('export archive'),
    importArchive: record('import archive'),
    openSavedVersions: record('saved versions'),
    exportJson: record('export json'),
  };
}

function useColourScheme(dark: boolean) {
  window.matchMedia = vi.fn((query: string) => ({ matches: dark && query === '(prefers-color-scheme: dark)' })) as never;
}

function storedDefaults(): Record<string, unknown> {
  return JSON.parse(localStorage.getItem(kAppearanceDefaultsKey) ?? '{}') as Record<string, unknown>;
}

function buttonLabels(): string[] {
  return screen.getAllByRole('button').map((button) => button.textContent ?? '');
}

beforeAll(installDialogSupport);

beforeEach(() => {
  localStorage.clear();
  announced.length = 0;
  closed = 0;
  useColourScheme(false);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  Reflect.deleteProperty(window, 'matchMedia');
});

describe('workspace page', () => {
  it('outside desktop mode offers board defaults, Trash and the JSON export only', async () => {
    const calls: string[] = [];
    render(<Harness desktop={false} actions={allActions(calls)} />);
    expect(screen.queryByRole('switch')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Export' })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Backups' })).toBeNull();
    const labels = buttonLabels();
    for (const hidden of ['Sync', 'Export workspace archive…', 'Import archive…', 'Saved versions…']) {
      expect(labels.some((label) => label.startsWith(hidden))).toBe(false);
    }
    await userEvent.click(screen.getByRole('button', { name: /Export workspace…/ }));
    expect(closed).toBe(1);
    expect(calls).toEqual(['export json after closing']);
  });

  it('in desktop mode every entry point closes Settings before its flow starts', async () => {
    const entries: [RegExp, string][] = [
      [/^Sync/, 'sync'],
      [/^Trash/, 'trash'],
      [/Export workspace archive…/, 'export archive'],
      [/Import archive…/, 'import archive'],
      [/Saved versions…/, 'saved versions'],
    ];
    for (const [name, call] of entries) {
      const calls: string[] = [];
      closed = 0;
      render(<Harness actions={allActions(calls)} />);
      await userEvent.click(screen.getByRole('button', { name }));
      expect(calls).toEqual([`${call} after closing`]);
      cleanup();
    }
  });

  it('disables the archive and version buttons while a busy task runs', () => {
    render(<Harness busy actions={allActions([])} />);
    for (const name of [/Export workspace archive…/, /Import archive…/, /Saved versions…/]) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect((screen.getByRole('button', { name: /^Trash/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('marks Sync when its status needs review', () => {
    render(<Harness syncNeedsReview actions={allActions([])} />);
    const sync = screen.getByRole('button', { name: /^Sync/ });
    expect(within(sync).getByText('Needs review').className).toBe('workspace-setting-status');
  });

  it('focuses New board defaults when it opens, and Escape closes it', () => {
    render(<Harness />);
    expect(document.activeElement?.textContent).toContain('New board defaults');
    act(() => pressEscape());
    expect(closed).toBe(1);
  });
});

describe('automatic link previews', () => {
  it('is off unless "yes" is stored, and the switch stores "yes" or "no" at once', async () => {
    localStorage.setItem(LINK_PREVIEWS_KEY, 'true');
    render(<Harness />);
    const toggle = screen.getByRole('switch', { name: 'Automatic link previews' }) as HTMLInputElement;
    expect(toggle.checked).toBe(false);
    await userEvent.click(toggle);
    expect(localStorage.getItem(LINK_PREVIEWS_KEY)).toBe('yes');
    expect(shownLinkPreviews).toBe(true);
    await userEvent.click(toggle);
    expect(localStorage.getItem(LINK_PREVIEWS_KEY)).toBe('no');
    expect(shownLinkPreviews).toBe(false);
  });

  it('changes in memory when storage refuses the write, without a message', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    render(<Harness />);
    await userEvent.click(screen.getByRole('switch', { name: 'Automatic link previews' }));
    expect(shownLinkPreviews).toBe(true);
    expect(announced).toEqual([]);
  });
});

describe('default board appearance', () => {
  const pressed = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-pressed');
  const chosenSurface = () => (screen.getAllByRole('radio', { checked: true })[0] as HTMLInputElement).value;

  it('opens on the system mode and edits only the mode chosen', async () => {
    useColourScheme(true);
    localStorage.setItem(
      kAppearanceDefaultsKey,
      JSON.stringify({ dark: { version: 1, surface: 'carbon', texture: 'grid', intensity: 0.2 } }),
    );
    render(<Harness />);
    await userEvent.click(screen.getByRole('button', { name: /New board defaults/ }));
    expect(document.activeElement?.textContent).toBe('All settings');
    expect(pressed('Dark')).toBe('true');
    expect(chosenSurface()).toBe('carbon');
    await userEvent.click(screen.getByRole('button', { name: 'Light' }));
    expect(pressed('Light')).toBe('true');
    expect(chosenSurface()).toBe('paper');
    await userEvent.click(screen.getByRole('radio', { name: 'Sand' }));
    expect(storedDefaults()).toEqual({
      dark: { version: 1, surface: 'carbon', texture: 'grid', intensity: 0.2 },
      light: { version: 1, surface: 'sand', texture: 'dots', intensity: 0.12 },
    });
    await userEvent.click(screen.getByRole('button', { name: 'All settings' }));
    expect(screen.getByRole('button', { name: /New board defaults/ })).toBeTruthy();
  });

  it.each([
    ['not JSON', '{light:', 'paper', 'graphite'],
    ['an invalid light entry beside a valid dark one', JSON.stringify({ light: { version: 2 }, dark: { version: 1, surface: 'chalk', texture: 'solid', intensity: 0.1 } }), 'paper', 'chalk'],
    ['an array', '[]', 'paper', 'graphite'],
  ])('stored defaults that are %s fall back per mode', async (_case, stored, light, dark) => {
    localStorage.setItem(kAppearanceDefaultsKey, stored);
    render(<Harness page="appearance" />);
    expect(chosenSurface()).toBe(light);
    await userEvent.click(screen.getByRole('button', { name: 'Dark' }));
    expect(chosenSurface()).toBe(dark);
  });

  it('announces a default that could not be stored and keeps it in memory', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    render(<Harness page="appearance" />);
    await userEvent.click(screen.getByRole('radio', { name: 'Concrete' }));
    expect(announced).toEqual([APPEARANCE_DEFAULT_NOT_STORED]);
    expect(chosenSurface()).toBe('concrete');
  });

  it('sends a dragged intensity once, when the drag ends', async () => {
    render(<Harness page="appearance" />);
    const slider = screen.getByRole('slider', { name: 'Texture intensity' });
    expect(slider.getAttribute('aria-valuetext')).toBe('12 percent');
    fireEvent.pointerDown(slider);
    fireEvent.change(slider, { target: { value: '30' } });
    fireEvent.change(slider, { target: { value: '33' } });
    expect(localStorage.getItem(kAppearanceDefaultsKey)).toBeNull();
    expect(screen.getByText('33%')).toBeTruthy();
    fireEvent.pointerUp(slider);
    expect(storedDefaults()).toEqual({ light: { version: 1, surface: 'paper', texture: 'dots', intensity: 0.33 } });
  });
});
