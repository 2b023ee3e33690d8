// The save status and the compact line the board header draws from it.

import type { RunMode } from '../runMode';

export const SAVE_STATUS = {
  saved: 'Saved on this computer',
  saving: 'Saving locally…',
  failed: 'Save failed',
  browserOnly: 'Browser-only storage',
  savedInBrowser: 'Saved in this browser',
  browserFailed: 'Save failed · export a copy',
  benchmark: 'Benchmark · persistence disabled',
} as const;

export const SAVE_ERROR_LEAD = 'Workspace could not be saved. ';

export function initialSaveStatus(mode: RunMode): string {
  return mode === 'desktop' ? SAVE_STATUS.saved : SAVE_STATUS.browserOnly;
}

/** What the status line reads of the sync client's status. */
export interface SyncSummary {
  readonly pending?: number;
  readonly issues?: number;
}

export interface StatusLineInput {
  readonly saveStatus: string;
  readonly sync: SyncSummary | undefined;
  readonly syncError: string;
  readonly desktop: boolean;
}

export interface StatusLine {
  /** Empty when nothing is shown. */
  readonly text: string;
  readonly tooltip: string;
}

function lineText({ saveStatus, sync, syncError, desktop }: StatusLineInput): string {
  if (saveStatus.includes('failed')) return 'Save failed';
  if (saveStatus.startsWith('Saving')) return 'Saving…';
  if ((sync?.issues ?? 0) > 0) return 'Sync needs review';
  if (syncError !== '' && sync !== undefined) return 'Sync paused';
  if ((sync?.pending ?? 0) > 0) return 'Changes queued';
  return desktop ? SAVED_LOCALLY : '';
}

export const SAVED_LOCALLY = 'Saved locally';

export function statusLine(input: StatusLineInput): StatusLine {
  const text = lineText(input);
  return { text, tooltip: input.saveStatus.includes('failed') ? input.saveStatus : text };
}
