// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { statusLine, type StatusLineInput } from './statusLine';

const desktopSaved: StatusLineInput = { saveStatus: 'Saved on this computer', sync: undefined, syncError: '', desktop: true };

describe('statusLine', () => {
  it.each<[string, Partial<StatusLineInput>, string, string]>([
    ['a saved desktop workspace', {}, 'Saved locally', 'Saved locally'],
    ['a failed save over sync issues', { saveStatus: 'Save failed', sync: { issues: 2 } }, 'Save failed', 'Save failed'],
    ['a running save over sync issues', { saveStatus: 'Saving locally…', sync: { issues: 2 } }, 'Saving…', 'Saving…'],
    ['sync issues', { sync: { issues: 1, pending: 3 } }, 'Sync needs review', 'Sync needs review'],
    ['a sync error while bound', { sync: { pending: 3 }, syncError: 'The sync connection is unavailable.' }, 'Sync paused', 'Sync paused'],
    ['a sync error while not bound', { syncError: 'The sync connection is unavailable.' }, 'Saved locally', 'Saved locally'],
    ['queued changes', { sync: { pending: 3 } }, 'Changes queued', 'Changes queued'],
    ['a working browser study', { saveStatus: 'Saved in this browser', desktop: false }, '', ''],
    ['a failed browser write', { saveStatus: 'Save failed · export a copy', desktop: false }, 'Save failed', 'Save failed · export a copy'],
  ])('reads %s', (_, input, text, tooltip) => {
    expect(statusLine({ ...desktopSaved, ...input })).toEqual({ text, tooltip });
  });
});
