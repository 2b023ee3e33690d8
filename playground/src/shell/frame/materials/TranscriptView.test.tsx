import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { MediaCapture, SourceRevision, Transcript } from '../../../model/material';
import { TranscriptView, type CaptureOutcome, type TranscriptViewProps } from './TranscriptView';

const HASH = 'd'.repeat(64);

function transcript(id: string, texts: readonly string[], extra: Partial<Transcript> = {}): Transcript {
  return {
    id,
    model: 'tiny',
    createdAt: '2026-01-02T10:00:00Z',
    durationMs: texts.length * 1000,
    raw: texts.map((text, at) => ({ id: `s${at}`, startMs: at * 1000, endMs: at * 1000 + 900, text })),
    ...extra,
  };
}

function revision(transcripts: readonly Transcript[], extra: Partial<SourceRevision> = {}): SourceRevision {
  return { id: 'r1', sourceId: 'm1', title: 'Interview', capturedAt: '2026-01-02T10:00:00Z', kind: 'audio', mediaHash: HASH, transcripts, ...extra };
}

function show(props: Partial<TranscriptViewProps> & { revision: SourceRevision }) {
  const handlers = { onSeek: vi.fn(), onCapture: vi.fn((): CaptureOutcome => ({ saved: true, text: 'Saved to Highlights' })), onEdit: vi.fn(), onActivate: vi.fn(), exportText: vi.fn(async () => true) };
  const view = render(<TranscriptView exportTitle="Interview" {...handlers} {...props} />);
  return { ...handlers, view };
}

function rowText(index: number): Node {
  const text = document.querySelector(`.transcript-text[data-row="${index}"]`);
  if (text?.firstChild === null || text === null) throw new Error(`no row ${index}`);
  return text.firstChild;
}

function selectAcross(start: Node, startOffset: number, end: Node, endOffset: number) {
  const range = document.createRange();
  range.setStart(start, startOffset);
  range.setEnd(end, endOffset);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  fireEvent.pointerUp(document.querySelector('.transcript-rows') as HTMLElement);
}

function openMenu(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
  return screen.getByRole('menu', { name });
}

afterEach(() => {
  cleanup();
  window.getSelection()?.removeAllRanges();
});

describe('the transcript view', () => {
  test('rows seek and play from their start, and the playing row is marked', () => {
    const { onSeek } = show({ revision: revision([transcript('t', ['Hello there', 'General remarks'])]), playback: { playing: true, positionMs: 1200 } });
    fireEvent.click(screen.getByRole('button', { name: 'Seek to 00:01' }));
    expect(onSeek).toHaveBeenLastCalledWith({ kind: 'media', assetHash: HASH, startMs: 1000 }, false);
    fireEvent.click(screen.getByRole('button', { name: 'Play from 00:00' }));
    expect(onSeek).toHaveBeenLastCalledWith({ kind: 'media', assetHash: HASH, startMs: 0 }, true);
    expect(document.querySelector('[aria-current="time"]')?.textContent).toContain('General remarks');
  });

  test('a transcript without segments says no speech was found', () => {
    show({ revision: revision([transcript('t', [])]) });
    expect(screen.getByText('No speech was detected.')).toBeTruthy();
  });

  test('search marks every matching row and counts them; Escape closes it', () => {
    show({ revision: revision([transcript('t', ['The river', 'a bend', 'RIVER mouth'])]) });
    fireEvent.click(screen.getByRole('button', { name: 'Search transcript' }));
    const field = screen.getByRole('searchbox', { name: 'Search transcript' });
    fireEvent.change(field, { target: { value: 'river' } });
    expect(screen.getByText('2 matches')).toBeTruthy();
    expect(document.querySelectorAll('.transcript-row.is-match')).toHaveLength(2);
    fireEvent.change(field, { target: { value: 'bend' } });
    expect(screen.getByText('1 match')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('searchbox')).toBeNull();
    expect(document.querySelectorAll('.transcript-row.is-match')).toHaveLength(0);
  });

  test('in voice-note mode one match is current, and Enter moves through them', () => {
    show({ revision: revision([transcript('t', ['river one', 'none', 'river two', 'river three'])]), voiceNote: true });
    fireEvent.click(screen.getByRole('button', { name: 'Search transcript' }));
    const field = screen.getByRole('searchbox', { name: 'Search transcript' });
    fireEvent.change(field, { target: { value: 'river' } });
    expect(screen.getByText('1 of 3')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByText('2 of 3')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(screen.getByText('3 of 3')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'glacier' } });
    expect(screen.getByText('No matches')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Next match' }) as HTMLButtonElement).disabled).toBe(true);
  });

  test('a selection across rows becomes a quote that is handed over once and then cleared', () => {
    const { onCapture, onSeek } = show({ revision: revision([transcript('t', ['Hello there', 'General remarks'], { track: 2 })]) });
    selectAcross(rowText(0), 6, rowText(1), 7);
    const tools = screen.getByRole('toolbar', { name: 'Selected transcript passage' });
    expect(within(tools).getByText('Segment timing · approximate')).toBeTruthy();
    fireEvent.click(within(tools).getByRole('button', { name: 'Listen' }));
    const locator = {
      kind: 'media',
      assetHash: HASH,
      track: 2,
      startMs: 0,
      endMs: 1900,
      quote: { transcriptId: 't', startId: 's0', endId: 's1', startOffset: 6, endOffset: 7 },
    };
    expect(onSeek).toHaveBeenLastCalledWith(locator, true);
    onCapture.mockReturnValueOnce({ saved: false, text: 'Open an available board or section to place this capture.' });
    fireEvent.click(within(tools).getByRole('button', { name: 'Extract to board' }));
    expect(onCapture).toHaveBeenLastCalledWith({ text: 'there\nGeneral', locator }, true);
    // Refused: the toolbar stays and says why, and the same quote is not handed over again.
    expect(within(tools).getByRole('status').textContent).toBe('Open an available board or section to place this capture.');
    fireEvent.click(within(tools).getByRole('button', { name: 'Extract to board' }));
    expect(onCapture).toHaveBeenCalledTimes(1);
    fireEvent.click(within(tools).getByRole('button', { name: 'Highlight' }));
    expect(onCapture).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('toolbar', { name: 'Selected transcript passage' })).toBeNull();
    expect(window.getSelection()?.isCollapsed ?? true).toBe(true);
  });

  test('a selection that ends before it starts, or only white space, offers nothing', () => {
    show({ revision: revision([transcript('t', ['Hello   there', 'General'])]) });
    selectAcross(rowText(0), 5, rowText(0), 8);
    expect(screen.queryByRole('toolbar', { name: 'Selected transcript passage' })).toBeNull();
  });

  test('editing sends a changed row text when the field is left, and Done ends it', () => {
    const { onEdit } = show({ revision: revision([transcript('t', ['Hello there', 'General remarks'])]) });
    fireEvent.click(within(openMenu('Transcript options')).getByRole('menuitem', { name: 'Edit text' }));
    const first = screen.getByRole('textbox', { name: 'Text at 00:00' });
    fireEvent.blur(first);
    expect(onEdit).not.toHaveBeenCalled();
    fireEvent.change(first, { target: { value: 'Hello, there' } });
    fireEvent.blur(first);
    expect(onEdit).toHaveBeenCalledWith('t', 's0', 'Hello, there');
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  test('an edited-away highlight is no longer marked, and the view says so', () => {
    const capture: MediaCapture = {
      id: 'c1',
      label: 'Quote',
      text: 'there',
      locator: { kind: 'media', assetHash: HASH, startMs: 0, endMs: 900, quote: { transcriptId: 't', startId: 's0', endId: 's0', startOffset: 6, endOffset: 11 } },
    };
    const kept = revision([transcript('t', ['Hello there'])], { mediaCaptures: [capture] });
    const { view } = show({ revision: kept });
    expect(document.querySelector('mark.transcript-highlight')?.textContent).toBe('there');
    view.rerender(<TranscriptView revision={revision([transcript('t', ['Hello there'], { edits: { s0: 'Hello where' } })], { mediaCaptures: [capture] })} exportTitle="Interview" exportText={vi.fn()} onSeek={vi.fn()} />);
    expect(document.querySelector('mark.transcript-highlight')).toBeNull();
    expect(screen.getByText('Some highlights no longer match the edited text. Their saved text and time are in Highlights.')).toBeTruthy();
  });

  test('several transcripts are chosen from the menu, and one not active can be made active', () => {
    const older = transcript('t1', ['older words']);
    const newer = transcript('t2', ['newer words'], { createdAt: '2026-02-03T10:00:00Z' });
    const { onActivate } = show({ revision: revision([older, newer], { activeTranscripts: { primary: 't1' } }) });
    expect(screen.getByText('older words')).toBeTruthy();
    const menu = openMenu('Transcript options');
    const choices = within(menu).getAllByRole('menuitemcheckbox').filter((item) => item.textContent !== 'Follow playback');
    expect(choices.map((item) => item.getAttribute('aria-checked'))).toEqual(['true', 'false']);
    expect(choices[0]?.textContent).toContain('Active');
    expect(within(menu).queryByRole('menuitem', { name: 'Make active' })).toBeNull();
    fireEvent.click(choices[1] as HTMLElement);
    expect(screen.getByText('newer words')).toBeTruthy();
    fireEvent.click(within(openMenu('Transcript options')).getByRole('menuitem', { name: 'Make active' }));
    expect(onActivate).toHaveBeenCalledWith('t2');
  });

  test('an export failure shows its text without the leading "Error:"', async () => {
    const exportText = vi.fn(async () => Promise.reject('Error:  The disk is full.'));
    show({ revision: revision([transcript('t', ['Hello'])]), exportText });
    fireEvent.click(within(openMenu('Export transcript')).getByRole('menuitem', { name: 'SubRip subtitles' }));
    expect(exportText).toHaveBeenCalledWith('Interview.srt', '1\n00:00:00,000 --> 00:00:00,900\nHello\n');
    expect((await screen.findByRole('alert', {}, { timeout: 60_000 })).textContent).toBe('The disk is full.');
  });
});
