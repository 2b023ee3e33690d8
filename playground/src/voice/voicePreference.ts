/** The auto-transcribe preference: "yes" is on; anything else, or no storage, is off. */

import { readTextPreference, writeTextPreference } from '../shell/preferences';

const AUTO_TRANSCRIBE_KEY = 'mivora-voice-auto-transcribe';
const ON = 'yes';
const OFF = 'no';

export function readPreference(): boolean {
  return readTextPreference(AUTO_TRANSCRIBE_KEY, OFF) === ON;
}

/** A store that refuses the write leaves the switch as the user set it for this session. */
export function writePreference(on: boolean): void {
  writeTextPreference(AUTO_TRANSCRIBE_KEY, on ? ON : OFF);
}
