// The web view behind the board core's device interfaces: preferences in the
// page's local storage and media queries through matchMedia, with the board
// operations that need them already bound, for the views that call them.

import {
  readAppearanceDefaults as readDefaultsFrom,
  systemAppearanceMode as modeFor,
  writeAppearanceDefaults as writeDefaultsTo,
  type AppearanceDefaults,
  type AppearanceMode,
} from '../board/appearance';
import type { DeviceMediaQuery, PreferenceStore } from '../board/device';
import { recentBoards as recentBoardsIn } from '../board/navigation';
import type { Id } from '../model/document';
import { readJsonPreference, writeJsonPreference } from '../shell/preferences';

export const PAGE_PREFERENCES: PreferenceStore = {
  readJson: readJsonPreference,
  writeJson: writeJsonPreference,
};

export const pageMediaQuery: DeviceMediaQuery = (query) => {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  try {
    return window.matchMedia(query).matches;
  } catch {
    return false;
  }
};

export function systemAppearanceMode(): AppearanceMode {
  return modeFor(pageMediaQuery);
}

export function readAppearanceDefaults(): AppearanceDefaults {
  return readDefaultsFrom(PAGE_PREFERENCES);
}

export function writeAppearanceDefaults(defaults: AppearanceDefaults): boolean {
  return writeDefaultsTo(PAGE_PREFERENCES, defaults);
}

export function recentBoards(scope: string, shownRoot: Id | undefined): Id[] {
  return recentBoardsIn(PAGE_PREFERENCES, scope, shownRoot);
}
