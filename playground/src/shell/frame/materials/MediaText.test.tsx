import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../../../model/document';
import type { Accessibility, Captions } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import { buildDocument, buildMaterial, buildRevision, byId } from '../../../model/testing';
import { setup } from '../../../media/mediaTestSupport';
import type { MediaSession } from '../../../media/mediaSession';
import { CaptionTrack, MediaTextDetails, MediaTextForm, mediaTextRecord, saveMediaText, useSessionCaptions } from './MediaText';

afterEach(cleanup);

const HASH = 'c'.repeat(64);
const video = buildRevision('rev', 'clip', { kind: 'video', title: 'Harbour', mediaHash: HASH, mediaType: 'video/mp4', text: undefined });
const captions: Captions = { language: 'und', cues: [{ startMs: 1000, endMs: 2500, text: 'Gulls & terns' }] };

describe('the record the form keeps', () => {
  it.each([
    ['line breaks made LF and trimmed', ' one\r\ntwo\rthree \n', undefined, 'en', { transcript: 'one\ntwo\nthree' }],
    ['captions with their language lowercased and trimmed', '', captions, '  PT-br ', { captions: { ...captions, language: 'pt-br' } }],
    ['nothing when both are empty', '  \r\n ', undefined, 'und', undefined],
  ] as const)('%s', (_name, transcript, kept, language, record) => {
    expect(mediaTextRecord(transcript, kept, language)).toEqual(record);
  });
});

describe('saving the media text', () => {
  function window(accessibility?: Accessibility) {
    let document: WorkspaceDocument = buildDocument({ objects: byId(buildMaterial('video', 'clip')), sourceRevisions: byId({ ...video, ...(accessibility === undefined ? {} : { accessibility }) }) });
    const announce = vi.fn();
    const commit = vi.fn((command: Command) => {
      const before = document;
      document = CommandReducer(document, command);
      return document !== before;
    });
    return { host: { document: () => document, commit, announce }, stored: () => ownMember(document.sourceRevisions, 'rev')?.accessibility, commit, announce };
  }

  it('stores and announces a change; the same record again succeeds without one', () => {
    const open = window({ transcript: 'old' });
    expect(saveMediaText(open.host, 'rev', { transcript: 'old' }, { transcript: 'new' })).toBe(true);
    expect(open.stored()).toEqual({ transcript: 'new' });
    expect(open.announce).toHaveBeenCalledWith('Media text updated');
    expect(saveMediaText(open.host, 'rev', { transcript: 'new' }, { transcript: 'new' })).toBe(true);
    expect(open.commit).toHaveBeenCalledTimes(1);
  });

  it('removes the record when both are emptied, and refuses when the version changed or is gone', () => {
    const open = window({ transcript: 'old' });
    expect(saveMediaText(open.host, 'rev', { transcript: 'stale' }, { transcript: 'mine' })).toBe(false);
    expect(saveMediaText(open.host, 'gone', { transcript: 'old' }, undefined)).toBe(false);
    expect(open.stored()).toEqual({ transcript: 'old' });
    expect(saveMediaText(open.host, 'rev', { transcript: 'old' }, undefined)).toBe(true);
    expect(open.stored()).toBeUndefined();
  });
});

describe('the media text form', () => {
  function show(onSave = vi.fn(() => true)) {
    const onClose = vi.fn();
    render(<MediaTextForm revision={video} onSave={onSave} onClose={onClose} />);
    return { onSave, onClose, file: screen.getByLabelText('WebVTT file') as HTMLInputElement };
  }
  const choose = async (input: HTMLInputElement, file: File) => {
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
    });
    await screen.findByRole('button', { name: 'Apply changes' });
  };
  const vtt = (text: string) => new File([text], 'talk.vtt', { type: 'text/vtt' });

  it.each([
    ['too large', new File([new Uint8Array(262_145)], 'big.vtt'), 'Choose a WebVTT file under 256 KiB.'],
    ['without a header', vtt('00:01.000 --> 00:02.000\nhi\n'), 'Use a WebVTT (.vtt) caption file with a WEBVTT header.'],
    ['that cannot be read and says nothing', Object.assign(vtt('WEBVTT\n'), { arrayBuffer: () => Promise.reject(new Error('')) }), 'The caption file could not be opened.'],
  ])('a caption file %s says why', async (_name, file, text) => {
    const { file: input } = show();
    await choose(input, file);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
  });

  it('a caption file that is not UTF-8 is refused with the decoder\'s own words', async () => {
    const { file: input } = show();
    await choose(input, new File([new Uint8Array([0x57, 0x45, 0x42, 0x56, 0x54, 0x54, 0x0a, 0xff])], 'bad.vtt'));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).not.toBe('');
    expect(screen.queryByText(/caption$/)).toBeNull();
  });

  it('loads captions, counts them, and applies them with the language; a bad language is refused', async () => {
    const { file: input, onSave, onClose } = show();
    await choose(input, vtt('WEBVTT\n\nintro\n00:01.000 --> 00:02.500\nGulls &amp; terns\n'));
    expect(await screen.findByText('1 caption')).toBeTruthy();
    const language = screen.getByLabelText('Caption language');
    fireEvent.change(language, { target: { value: 'not a tag' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply changes' }));
    expect(screen.getByRole('alert').textContent).toBe('Use a language tag such as en or ru and a transcript under 256 KiB.');
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.change(language, { target: { value: 'EN' } });
    fireEvent.change(screen.getByLabelText('Transcript'), { target: { value: ' Gulls and terns ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply changes' }));
    expect(onSave).toHaveBeenCalledWith(undefined, { transcript: 'Gulls and terns', captions: { ...captions, language: 'en' } });
    expect(onClose).toHaveBeenCalled();
    expect(input.value).toBe('');
  });

  it('keeps the draft open when the version changed underneath', () => {
    const { onClose } = show(vi.fn(() => false));
    fireEvent.change(screen.getByLabelText('Transcript'), { target: { value: 'draft' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply changes' }));
    expect(screen.getByRole('alert').textContent).toBe('The saved source changed. Copy your draft, then reopen this version before saving.');
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('reading and playing captions', () => {
  it('the details show the transcript, else the caption words', () => {
    render(<MediaTextDetails accessibility={{ captions: { ...captions, cues: [...captions.cues, { startMs: 3000, endMs: 4000, text: 'at dusk' }] } }} />);
    expect(screen.getByText('Read captions')).toBeTruthy();
    expect(document.querySelector('.media-transcript-text')?.textContent).toBe('Gulls & terns\nat dusk');
  });

  it('the caption track is labelled by language and its URL is made once per captions and revoked after', async () => {
    const made = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:${made.mock.calls.length}`);
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const { rerender, unmount } = render(<CaptionTrack captions={captions} />);
    const track = () => document.querySelector('track');
    await vi.waitFor(() => expect(track()?.getAttribute('src')).toBe('blob:1'));
    expect(track()?.getAttribute('label')).toBe('Captions');
    const english = { ...captions, language: 'en' };
    rerender(<CaptionTrack captions={english} />);
    await vi.waitFor(() => expect(track()?.getAttribute('src')).toBe('blob:2'));
    rerender(<CaptionTrack captions={english} />);
    expect(track()?.getAttribute('label')).toBe('Captions (en)');
    expect(revoked.mock.calls).toEqual([['blob:1']]);
    unmount();
    expect(revoked.mock.calls).toEqual([['blob:1'], ['blob:2']]);
    expect(made).toHaveBeenCalledTimes(2);
    made.mockRestore();
    revoked.mockRestore();
  });

  it('a video playing in the shared session carries its captions as a track, which follows them and goes with the view', async () => {
    const made = vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:${made.mock.calls.length}`);
    const revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const { session, media } = setup();
    await session.prepare({ hash: HASH, mime: 'video/mp4' });
    function Player({ shown, on }: { readonly shown: Captions; readonly on: MediaSession }) {
      useSessionCaptions(HASH, shown, on);
      return null;
    }
    const track = () => media.element.querySelector('track');
    const { rerender, unmount } = render(<Player shown={captions} on={session} />);
    await vi.waitFor(() => expect(track()?.getAttribute('src')).toBe('blob:1'));
    expect(track()?.label).toBe('Captions');
    rerender(<Player shown={{ ...captions, language: 'en' }} on={session} />);
    await vi.waitFor(() => expect(track()?.label).toBe('Captions (en)'));
    expect(media.element.querySelectorAll('track')).toHaveLength(1);
    unmount();
    expect(track()).toBeNull();
    made.mockRestore();
    revoked.mockRestore();
  });
});
