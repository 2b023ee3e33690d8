// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PREVIEW_IMAGES_KEPT, loadStoredImage, originalImage, previewImage } from './storedImage';

const library = vi.hoisted(() => ({
  reads: [] as string[],
  /** Hashes the library cannot give. */
  missing: new Set<string>(),
  /** Reads held until the test lets them answer. */
  held: new Map<string, () => void>(),
}));
vi.mock('../shell/workspaceCalls', () => ({
  readImage: (hash: string) => {
    library.reads.push(hash);
    if (library.missing.has(hash)) return Promise.reject('The original is missing.');
    if (!hash.startsWith('held')) return Promise.resolve(`data:image/png;${hash}`);
    return new Promise<string>((resolve) => library.held.set(hash, () => resolve(`data:image/png;${hash}`)));
  },
}));

afterEach(() => {
  library.reads = [];
  library.missing.clear();
  library.held.clear();
});

/** Hashes of their own for each test, since the kept previews outlive a test. */
function hashes(prefix: string, count: number): string[] {
  return Array.from({ length: count }, (_, index) => `${prefix}-${index}`);
}

describe('preview images', () => {
  it('keeps the last 64 asked for, the first asked for going first even when asked again', async () => {
    const [first, second, ...rest] = hashes('kept', PREVIEW_IMAGES_KEPT + 1);
    await previewImage(first!);
    await previewImage(second!);
    await previewImage(first!);
    expect(library.reads).toEqual([first, second]);
    for (const hash of rest) await previewImage(hash);
    library.reads = [];
    await previewImage(second!);
    await previewImage(first!);
    expect(library.reads).toEqual([first]);
  });

  it('forgets a failed read, so the next showing asks again', async () => {
    library.missing.add('flaky');
    await expect(previewImage('flaky')).rejects.toBe('The original is missing.');
    library.missing.clear();
    await expect(previewImage('flaky')).resolves.toBe('data:image/png;flaky');
    expect(library.reads).toEqual(['flaky', 'flaky']);
  });
});

describe('original images', () => {
  it('shares one read among those asking while it runs, and keeps nothing after', async () => {
    const together = [originalImage('held-original'), originalImage('held-original')];
    library.held.get('held-original')!();
    expect(await Promise.all(together)).toEqual(['data:image/png;held-original', 'data:image/png;held-original']);
    const again = originalImage('held-original');
    library.held.get('held-original')!();
    await again;
    expect(library.reads).toEqual(['held-original', 'held-original']);
  });
});

describe('the image for an original and a preview', () => {
  it.each([
    ['the preview when it reads', 'poster-a', 'original-a', [], 'data:image/png;poster-a', ['poster-a']],
    ['the original when the preview is missing', 'poster-b', 'original-b', ['poster-b'], 'data:image/png;original-b', ['poster-b', 'original-b']],
    ['the original without a preview', undefined, 'original-c', [], 'data:image/png;original-c', ['original-c']],
    ['nothing when both are missing', 'poster-d', 'original-d', ['poster-d', 'original-d'], undefined, ['poster-d', 'original-d']],
  ])('shows %s', async (_case, preview, original, missing, src, reads) => {
    for (const hash of missing) library.missing.add(hash);
    const image = await loadStoredImage(original, preview);
    expect(image.src).toBe(src);
    expect(image.missing).toBe(src === undefined);
    expect(library.reads).toEqual(reads);
  });
});
