// The workspace window's own preferences, kept in local storage and read once
// when the frame mounts. The board appearance defaults are read and written
// through the board's appearance module; this module holds the frame's copy.

import { useRef, useState } from 'react';
import type { BoardAppearance } from '../../model/document';
import {
  withAppearanceDefault,
  type AppearanceDefaults,
  type AppearanceMode,
} from '../../board/appearance';
import { readAppearanceDefaults, writeAppearanceDefaults } from '../../canvas/deviceAdapters';
import { readTextPreference, writeTextPreference, type PreferenceKey } from '../preferences';

export const LINK_PREVIEWS_KEY: PreferenceKey = 'mivora-link-previews';
export const VOICE_AUTO_TRANSCRIBE_KEY: PreferenceKey = 'mivora-voice-auto-transcribe';
export const APPEARANCE_DEFAULT_NOT_STORED = 'The appearance default could not be stored on this device.';

const YES = 'yes';
const NO = 'no';

/** On only when "yes" is stored; anything else, or no storage, is off. */
export function readSwitchPreference(key: PreferenceKey): boolean {
  return readTextPreference(key, NO) === YES;
}

/** True when stored. */
export function writeSwitchPreference(key: PreferenceKey, on: boolean): boolean {
  return writeTextPreference(key, on ? YES : NO);
}

export interface WorkspacePreferences {
  readonly linkPreviews: boolean;
  /** The preference changes at once; a failed write is ignored. */
  readonly setLinkPreviews: (on: boolean) => void;
  readonly voiceAutoTranscribe: boolean;
  readonly appearanceDefaults: AppearanceDefaults;
  /** Replaces one mode's default; a failed write is announced and the default holds in memory. */
  readonly setAppearanceDefault: (mode: AppearanceMode, appearance: BoardAppearance) => void;
}

export function useWorkspacePreferences(announce: (text: string) => void): WorkspacePreferences {
  const [initial] = useState(() => ({
    linkPreviews: readSwitchPreference(LINK_PREVIEWS_KEY),
    voiceAutoTranscribe: readSwitchPreference(VOICE_AUTO_TRANSCRIBE_KEY),
    appearanceDefaults: readAppearanceDefaults(),
  }));
  const [linkPreviews, setLinkPreviewsState] = useState(initial.linkPreviews);
  const [appearanceDefaults, setAppearanceDefaults] = useState(initial.appearanceDefaults);
  const appearanceDefaultsRef = useRef(initial.appearanceDefaults);

  return {
    linkPreviews,
    setLinkPreviews: (on) => {
      writeSwitchPreference(LINK_PREVIEWS_KEY, on);
      setLinkPreviewsState(on);
    },
    voiceAutoTranscribe: initial.voiceAutoTranscribe,
    appearanceDefaults,
    setAppearanceDefault: (mode, appearance) => {
      const next = withAppearanceDefault(appearanceDefaultsRef.current, mode, appearance);
      appearanceDefaultsRef.current = next;
      setAppearanceDefaults(next);
      if (!writeAppearanceDefaults(next)) announce(APPEARANCE_DEFAULT_NOT_STORED);
    },
  };
}
