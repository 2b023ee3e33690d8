import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { materialLink, type WorkspaceDocument } from '../../model/document';
import type { Evidence, RichTextNode } from '../../model/material';
import { buildDocument, buildMaterial, buildRevision, byId } from '../../model/testing';
import { installDialogSupport } from '../../shell/controls/testSupport';
import { MaterialReader } from './MaterialReader';
import type { ReaderTarget } from './readerSource';

beforeAll(() => {
  installDialogSupport();
  Element.prototype.scrollIntoView = () => undefined;
});

afterEach(cleanup);

const text = 'Boats left the harbour before dawn. The nets came back full.';
const evidence: Evidence = {
  revisionId: 'r1',
  mode: 'quotation',
  selectedText: 'before dawn',
  selector: { kind: 'article', start: 23, end: 34, prefix: 'Boats left the harbour ', suffix: '. The nets came back full.' },
};

function paragraph(...content: RichTextNode[]): RichTextNode {
  return { type: 'paragraph', content };
}

function linked(label: string, href: string): RichTextNode {
  return { type: 'text', text: label, marks: [{ type: 'link', attrs: { href, target: '_blank', rel: null, class: null } }] };
}

const richNote = buildMaterial('note', 'note', {
  title: 'Reading notes',
  richText: {
    version: 1,
    doc: {
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Findings' }] },
        { type: 'heading', attrs: { level: 3 }, content: [{ type: 'text', text: 'Minor' }] },
        { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: true }, content: [paragraph({ type: 'text', text: 'Count nets' })] }] },
        { type: 'orderedList', attrs: { start: 4 }, content: [{ type: 'listItem', content: [paragraph({ type: 'text', text: 'Fourth', marks: [{ type: 'bold' }] })] }] },
        paragraph(linked('the excerpt', materialLink('excerpt', 'source')), linked('site', 'https://example.org/tides'), linked('trap', 'javascript:alert(1)')),
      ],
    },
  },
});

function library(): WorkspaceDocument {
  return buildDocument({
    objects: byId(
      buildMaterial('source', 'src', { title: 'Harbour article', activeRevisionId: 'r1' }),
      buildMaterial('excerpt', 'excerpt', { title: 'Dawn', sourceId: 'src', evidence }),
      richNote,
    ),
    sourceRevisions: byId(buildRevision('r1', 'src', { text, originalUrl: 'https://news.example/harbour' })),
  });
}

function renderReader(target: ReaderTarget, document = library(), mediaUrl: (hash: string) => string | null = () => null) {
  const onOpen = vi.fn();
  render(
    <MaterialReader
      document={document}
      target={target}
      canGoBack={false}
      onBack={() => undefined}
      onClose={() => undefined}
      onOpen={onOpen}
      mediaUrl={mediaUrl}
      saveAnnotation={async () => 'a1'}
    />,
  );
  return { onOpen, dialog: screen.getByRole('dialog') };
}

describe('material reader', () => {
  it('draws rich text read-only and follows only safe links, internal ones in the reader', () => {
    const { onOpen, dialog } = renderReader({ id: 'note' });
    expect(within(dialog).getByRole('heading', { level: 2, name: 'Findings' })).toBeTruthy();
    expect(within(dialog).getByRole('heading', { level: 4, name: 'Minor' })).toBeTruthy();
    expect(within(dialog).getByRole('img', { name: 'Checked' }).textContent).toBe('☑');
    expect(within(dialog).getByText('Fourth').closest('ol')?.getAttribute('start')).toBe('4');
    expect(within(dialog).getByText('Fourth').closest('strong')).toBeTruthy();

    const site = within(dialog).getByRole('link', { name: 'site' });
    expect([site.getAttribute('href'), site.getAttribute('target'), site.getAttribute('rel')]).toEqual(['https://example.org/tides', '_blank', 'noreferrer noopener']);
    expect(within(dialog).queryByRole('link', { name: 'trap' })).toBeNull();
    expect(within(dialog).getByText('trap')).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('link', { name: 'the excerpt' }));
    expect(onOpen).toHaveBeenCalledWith({ id: 'src', pin: evidence });
  });

  it('opens an excerpt\'s source pinned to its passage, marked in the whole text', () => {
    const { onOpen, dialog } = renderReader({ id: 'excerpt' });
    expect(within(dialog).getByText('before dawn', { selector: 'blockquote' })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Read source' }));
    expect(onOpen).toHaveBeenCalledWith({ id: 'src', pin: evidence });
    cleanup();

    const pinned = renderReader({ id: 'src', pin: evidence });
    expect(within(pinned.dialog).getByText('before dawn', { selector: 'mark' })).toBeTruthy();
    expect(within(pinned.dialog).getByText(/^Pinned version · /)).toBeTruthy();
    expect(within(pinned.dialog).getByRole('link', { name: 'Open original' }).getAttribute('href')).toBe('https://news.example/harbour');
  });

  it.each([
    ['a pinned version that is gone', { ...evidence, revisionId: 'gone' }, 'The pinned source version is unavailable.', true],
    ['a passage that no longer matches', { ...evidence, selectedText: 'after dusk' }, 'The pinned passage is unavailable in this version.', false],
  ])('says so for %s', (_name, pin, problem, offersCurrent) => {
    const { dialog } = renderReader({ id: 'src', pin });
    expect(within(dialog).getByText(problem)).toBeTruthy();
    expect(within(dialog).queryByText('before dawn', { selector: 'mark' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Open current source' }) !== null).toBe(offersCurrent);
  });

  it('says the linked material is in the Trash instead of offering it', () => {
    const document = library();
    const { dialog } = renderReader({ id: 'excerpt' }, { ...document, trash: { src: '2024-01-01T00:00:00Z' } });
    expect(within(dialog).getByText('The linked material is in Trash.')).toBeTruthy();
    expect(within(dialog).queryByRole('button', { name: 'Read source' })).toBeNull();
  });
});

describe('the original in the reader', () => {
  const clip = 'c'.repeat(64);
  const poster = 'd'.repeat(64);
  const video = buildMaterial('video', 'clip', { title: 'Harbour film', mediaHash: clip, mediaType: 'video/mp4', posterHash: poster, filename: 'harbour.mp4' });
  const media = (hash: string) => `/v1/web/media/${hash}`;

  it('plays the video with its poster, starts at the pinned second, and offers the download', () => {
    const document = buildDocument({ objects: byId(video) });
    const { dialog } = renderReader({ id: 'clip' }, document, media);
    const player = dialog.querySelector('video') as HTMLVideoElement;
    expect([player.getAttribute('src'), player.getAttribute('poster'), player.getAttribute('preload')]).toEqual([media(clip), media(poster), 'metadata']);
    const download = within(dialog).getByRole('link', { name: 'Download original' });
    expect([download.getAttribute('href'), download.getAttribute('download')]).toEqual([media(clip), 'harbour.mp4']);
    fireEvent.error(player);
    expect(within(dialog).getByText('Playback is unavailable. The original can still be downloaded.')).toBeTruthy();
  });

  it.each([
    ['inside the recording', 12, 12, false],
    ['beyond its end', 90, 0, true],
  ])('with a time selector %s', (_name, seconds, position, unavailable) => {
    const timed = { ...video, evidence: { revisionId: 'none', mode: 'marker', selectedText: '', selector: { kind: 'time', seconds } } } as typeof video;
    const { dialog } = renderReader({ id: 'clip' }, buildDocument({ objects: byId(timed) }), media);
    const player = dialog.querySelector('video') as HTMLVideoElement;
    Object.defineProperty(player, 'duration', { value: 60 });
    fireEvent.loadedMetadata(player);
    expect(player.currentTime).toBe(position);
    expect(within(dialog).queryByText('The pinned timecode is unavailable.') !== null).toBe(unavailable);
  });
});
