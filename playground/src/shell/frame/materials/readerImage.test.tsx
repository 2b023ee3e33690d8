import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Material } from '../../../model/material';
import { buildDocument, buildMaterial, byId } from '../../../model/testing';
import { installDialogSupport } from '../../controls/testSupport';
import { MaterialReader } from './MaterialDialogs';
import { ORIGINAL_IMAGE_UNAVAILABLE } from './ReaderImage';

const shell = vi.hoisted(() => ({ desktop: true, reads: [] as string[] }));
vi.mock('../../bridge', async (original) => ({
  ...(await original<typeof import('../../bridge')>()),
  isDesktopShell: () => shell.desktop,
}));
vi.mock('../../workspaceCalls', async (original) => ({
  ...(await original<typeof import('../../workspaceCalls')>()),
  readImage: (hash: string) => {
    shell.reads.push(hash);
    return hash === 'kept' ? Promise.resolve('data:image/png;kept') : Promise.reject('The original is missing.');
  },
}));

beforeAll(installDialogSupport);
afterEach(() => {
  cleanup();
  shell.desktop = true;
  shell.reads = [];
});

const INLINE = 'data:image/png;base64,iVBORw0KGgo=';

async function openReader(material: Material) {
  const editing = { beginText: vi.fn(), draftText: vi.fn(), endText: vi.fn() };
  render(
    <MaterialReader
      document={buildDocument({ objects: byId(material) })}
      material={material}
      editing={editing}
      onOpenInEditor={vi.fn()}
      onReference={vi.fn()}
      onOptions={vi.fn()}
      onClose={vi.fn()}
    />,
  );
  await act(async () => undefined);
  return editing;
}

function readerImage(): HTMLImageElement | null {
  return document.querySelector('.reader-image img');
}

describe('the reader’s picture', () => {
  it('shows the original from the media library, never its poster, described by its alt text', async () => {
    await openReader(buildMaterial('image', 'photo', { mediaHash: 'kept', posterHash: 'poster', altText: 'A pier at dusk' }));
    expect(shell.reads).toEqual(['kept']);
    expect(readerImage()?.getAttribute('src')).toBe('data:image/png;kept');
    expect(readerImage()?.getAttribute('alt')).toBe('A pier at dusk');
    expect(screen.queryByText(ORIGINAL_IMAGE_UNAVAILABLE)).toBeNull();
  });

  it.each([
    ['says the original is unavailable when nothing else can be shown', {}, undefined, true],
    ['shows the picture kept in the document instead', { image: INLINE }, INLINE, false],
  ])('with a missing original it %s', async (_case, overrides, src, unavailable) => {
    await openReader(buildMaterial('image', 'photo', { mediaHash: 'lost', ...overrides }));
    expect(readerImage()?.getAttribute('src')).toBe(src);
    expect(screen.queryByText(ORIGINAL_IMAGE_UNAVAILABLE) !== null).toBe(unavailable);
  });

  it('edits the alt text as one run of text editing', async () => {
    const editing = await openReader(buildMaterial('image', 'photo', { image: INLINE }));
    const field = screen.getByRole('textbox', { name: 'Alt text' });
    expect(field.getAttribute('placeholder')).toBe('Describe what the image shows');
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'Gulls on a pier' } });
    fireEvent.blur(field);
    expect(editing.beginText).toHaveBeenCalledWith('photo');
    expect(editing.draftText).toHaveBeenCalledWith('photo', { altText: 'Gulls on a pier' });
    expect(editing.endText).toHaveBeenCalled();
  });

  it('names where a captured picture came from, its links opening apart without a referrer', async () => {
    const origin = { attribution: 'Harbour at dawn', pageUrl: 'https://example.org/harbour', imageUrl: 'https://example.org/harbour.png' };
    await openReader(buildMaterial('image', 'photo', { image: INLINE, origin }));
    expect(document.querySelector('.image-origin')?.textContent).toBe('Harbour at dawn · Source page · Image URL');
    const links = [screen.getByRole('link', { name: 'Source page' }), screen.getByRole('link', { name: 'Image URL' })];
    expect(links.map((link) => [link.getAttribute('href'), link.getAttribute('target'), link.getAttribute('rel')])).toEqual([
      [origin.pageUrl, '_blank', 'noreferrer'],
      [origin.imageUrl, '_blank', 'noreferrer'],
    ]);
  });

  it('credits a photograph to its author and links its licence', async () => {
    const credit = { author: 'Mivora demo', source: 'https://mivora.invalid/demo/street', license: 'CC0 1.0' };
    await openReader(buildMaterial('image', 'photo', { image: INLINE, credit }));
    expect(document.querySelector('.photo-credit-line')?.textContent).toBe('Photograph by Mivora demo · CC0 1.0');
    expect(screen.getByRole('link', { name: 'Mivora demo' }).getAttribute('href')).toBe(credit.source);
    expect(screen.getByRole('link', { name: 'CC0 1.0' }).getAttribute('href')).toMatch(/^https:\/\//);
  });
});
