import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Material } from '../model/material';
import { buildMaterial } from '../model/testing';
import { LinkPreviewView } from './LinkPreviewCard';
import { ArticleButton, BookmarkPreview, LinkPreviewControls } from './WebSourceParts';

const IMAGE_HASH = 'd'.repeat(64);
const IMAGE_DATA = 'data:image/png;base64,iVBORw0KGgo=';

const shell = vi.hoisted(() => ({ desktop: true, reads: [] as string[] }));
vi.mock('../shell/bridge', async (original) => ({
  ...(await original<typeof import('../shell/bridge')>()),
  isDesktopShell: () => shell.desktop,
}));
vi.mock('../shell/workspaceCalls', () => ({
  readImage: (hash: string) => {
    shell.reads.push(hash);
    return hash === IMAGE_HASH ? Promise.resolve(IMAGE_DATA) : Promise.reject('The original is missing.');
  },
}));

afterEach(() => {
  cleanup();
  shell.desktop = true;
  shell.reads = [];
});

const URL_TEXT = 'https://news.example.org/story';

function link(overrides: Partial<Material> = {}): Material {
  return buildMaterial('source', 'link', { title: 'news.example.org', url: URL_TEXT, role: 'Bookmark', ...overrides });
}

const READY = { url: URL_TEXT, status: 'ready' as const, site: 'Example News', description: 'What happened.', imageUrl: 'https://news.example.org/a.png' };

describe('the link card', () => {
  it('shows the stored image, the site and the description of a ready preview', async () => {
    const { container } = render(<LinkPreviewView material={link({ linkPreview: READY, previewHash: IMAGE_HASH })} />);
    expect(await screen.findByText('Example News')).toBeTruthy();
    expect(screen.getByText('What happened.')).toBeTruthy();
    await vi.waitFor(() => expect(container.querySelector('img')?.getAttribute('src')).toBe(IMAGE_DATA));
  });

  it.each([
    ['an unavailable preview', link({ linkPreview: { url: URL_TEXT, status: 'unavailable' } }), 'Preview unavailable'],
    ['no preview yet', link(), ''],
  ])('shows %s as %j', (_case, material, text) => {
    const { container } = render(<LinkPreviewView material={material} />);
    expect(container.textContent).toBe(text);
    expect(shell.reads).toEqual([]);
  });

  it('draws no image outside the desktop shell', () => {
    shell.desktop = false;
    const { container } = render(<LinkPreviewView material={link({ linkPreview: READY, previewHash: IMAGE_HASH })} />);
    expect(container.querySelector('img')).toBeNull();
    expect(shell.reads).toEqual([]);
  });
});

describe('the source reader of a web reference', () => {
  it('offers a preview, shows the failure and then offers to retry', async () => {
    let fail: (reason: unknown) => void = () => undefined;
    const onLinkPreview = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    render(<LinkPreviewControls material={link()} onLinkPreview={onLinkPreview} />);
    const button = screen.getByRole('button', { name: 'Fetch preview' });
    expect(button.getAttribute('title')).toBe('Contacts the linked website for a preview');
    fireEvent.click(button);
    expect(screen.getByRole('button', { name: 'Fetching preview…' }).hasAttribute('disabled')).toBe(true);
    fail(new Error('You’re offline. The link is saved.'));
    expect((await screen.findByRole('alert')).textContent).toBe('You’re offline. The link is saved.');
    expect(screen.getByRole('button', { name: 'Retry preview' })).toBeTruthy();
  });

  it('says a recorded failure keeps the link, and offers no fetch once a preview is ready', () => {
    const { rerender } = render(<LinkPreviewControls material={link({ linkPreview: { url: URL_TEXT, status: 'unavailable' } })} onLinkPreview={vi.fn()} />);
    expect(screen.getByText('Preview unavailable. The link is saved.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry preview' })).toBeTruthy();
    rerender(<LinkPreviewControls material={link({ linkPreview: READY })} onLinkPreview={vi.fn()} />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('shows a ready preview above the details', async () => {
    render(<BookmarkPreview material={link({ linkPreview: READY, previewHash: IMAGE_HASH })} />);
    expect(await screen.findByText('Example News')).toBeTruthy();
    expect(screen.getByText('What happened.')).toBeTruthy();
  });

  it.each([
    [false, 'Fetch article'],
    [true, 'Fetch current article'],
  ])('with a version shown %s, offers %j and shows a failure in the message line', async (hasVersion, label) => {
    const onCapture = vi.fn(() => Promise.reject('No readable article text was found. You can paste a copy into this source.'));
    render(<ArticleButton hasVersion={hasVersion} onCapture={onCapture} />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(screen.getByRole('button', { name: 'Fetching article…' }).hasAttribute('disabled')).toBe(true);
    expect((await screen.findByRole('alert')).textContent).toBe('No readable article text was found. You can paste a copy into this source.');
    expect(screen.getByRole('button', { name: label }).hasAttribute('disabled')).toBe(false);
  });
});
