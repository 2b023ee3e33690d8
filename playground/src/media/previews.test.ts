import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from '../shell/testing/bridgeDouble';
import type { PreviewCanvas, PreviewContext } from './previews';

type PreviewsModule = typeof import('./previews');

let double: BridgeDouble;
let previews: PreviewsModule;

beforeEach(async () => {
  vi.resetModules();
  double = installBridgeDouble();
  previews = await import('./previews');
});

afterEach(() => double.uninstall());

interface FakeCanvas extends PreviewCanvas {
  readonly drawn: Array<[number, number]>;
  readonly encodedTypes: string[];
}

/**
 * A canvas whose encodings weigh `bytesPerPixel` per pixel drawn, and whose
 * pixels are opaque except for `transparentPixel`.
 */
function fakeCanvas({ bytesPerPixel = 1, transparentPixel = false, encodesAs }: {
  bytesPerPixel?: number; transparentPixel?: boolean; encodesAs?: string;
} = {}): FakeCanvas {
  const drawn: Array<[number, number]> = [];
  const encodedTypes: string[] = [];
  const canvas: FakeCanvas = {
    width: 0,
    height: 0,
    drawn,
    encodedTypes,
    getContext: () => context,
    toBlob(done, type) {
      encodedTypes.push(type);
      const size = Math.round(canvas.width * canvas.height * bytesPerPixel);
      done(new Blob([new Uint8Array(size)], { type: encodesAs ?? type }));
    },
  };
  const context: PreviewContext = {
    drawImage: (_source, _x, _y, width, height) => drawn.push([width, height]),
    getImageData: (_x, _y, width, height) => {
      const data = new Uint8ClampedArray(width * height * 4).fill(255);
      if (transparentPixel) data[data.length - 1] = 254;
      return { data };
    },
  };
  return canvas;
}

const kSource = {} as CanvasImageSource;

describe('encodePreview', () => {
  it('fits the longest side, and encodes JPEG unless a pixel is transparent', async () => {
    const opaque = fakeCanvas({ bytesPerPixel: 0.1 });
    const jpeg = await previews.encodePreview(kSource, 4000, 2000, 1024, true, () => opaque);
    expect(jpeg?.type).toBe('image/jpeg');
    expect(opaque.drawn).toEqual([[1024, 512]]);

    const transparent = fakeCanvas({ bytesPerPixel: 0.1, transparentPixel: true });
    expect((await previews.encodePreview(kSource, 300, 200, 1024, true, () => transparent))?.type).toBe('image/png');
    // Never enlarged.
    expect(transparent.drawn).toEqual([[300, 200]]);

    // Without alpha the transparency is never looked for.
    const noAlpha = fakeCanvas({ bytesPerPixel: 0.1, transparentPixel: true });
    expect((await previews.encodePreview(kSource, 300, 200, 512, false, () => noAlpha))?.type).toBe('image/jpeg');
  });

  it('shrinks by 0.68 per attempt until the result fits, for at most four attempts', async () => {
    // At 1.2 bytes a pixel only the fourth size, 322 pixels square, fits in 256 KiB.
    const fitsOnFourth = fakeCanvas({ bytesPerPixel: 1.2 });
    const blob = await previews.encodePreview(kSource, 1024, 1024, 1024, false, () => fitsOnFourth);
    expect(fitsOnFourth.drawn.map(([width]) => width)).toEqual([1024, 696, 473, 322]);
    expect(blob?.size).toBe(Math.round(322 * 322 * 1.2));

    const neverFits = fakeCanvas({ bytesPerPixel: 4 });
    expect(await previews.encodePreview(kSource, 1024, 1024, 1024, false, () => neverFits)).toBeUndefined();
    expect(neverFits.encodedTypes).toHaveLength(4);
  });

  it('gives nothing for an empty source or an encoder that answers another type', async () => {
    const makeCanvas = vi.fn(() => fakeCanvas());
    expect(await previews.encodePreview(kSource, 0, 100, 512, false, makeCanvas)).toBeUndefined();
    expect(makeCanvas).not.toHaveBeenCalled();
    const png = fakeCanvas({ encodesAs: 'image/png' });
    expect(await previews.encodePreview(kSource, 10, 10, 512, false, () => png)).toBeUndefined();
  });
});

describe('posterTime', () => {
  it('takes the frame a little way in, or the first frame of a short or endless video', () => {
    const cases: Array<[number, number | undefined]> = [
      [0.5, undefined], [Number.POSITIVE_INFINITY, undefined], [Number.NaN, undefined],
      [5, 0.6], [8.25, 0.99], [60, 1],
    ];
    for (const [duration, expected] of cases) {
      const time = previews.posterTime(duration);
      if (expected === undefined) expect(time, String(duration)).toBeUndefined();
      else expect(time, String(duration)).toBeCloseTo(expected, 10);
    }
  });
});

describe('makePreviewOriginal', () => {
  const kOriginal = 'a'.repeat(64);
  const makers = (preview: Blob | undefined) => ({
    imagePreview: vi.fn(async () => preview),
    videoPoster: vi.fn(async () => preview),
  });

  it('stores the preview under a name that follows its type and answers its hash', async () => {
    double.handle('put_original', () => ({ hash: 'c'.repeat(64), mime: 'image/png' }));
    const pngMakers = makers(new Blob([new Uint8Array(8)], { type: 'image/png' }));
    await expect(previews.makePreviewOriginal(new Blob(['x']), kOriginal, 'image', pngMakers)).resolves.toBe('c'.repeat(64));
    expect(pngMakers.imagePreview).toHaveBeenCalledTimes(1);
    expect(pngMakers.videoPoster).not.toHaveBeenCalled();
    expect(new Uint8Array(double.callsTo('put_original')[0]?.args as ArrayBuffer)).toHaveLength(8);

    const jpegMakers = makers(new Blob([new Uint8Array(4)], { type: 'image/jpeg' }));
    await previews.makePreviewOriginal(new Blob(['x']), kOriginal, 'video', jpegMakers);
    expect(jpegMakers.videoPoster).toHaveBeenCalledTimes(1);
  });

  it('answers nothing when the preview is the original itself, cannot be made, or cannot be stored', async () => {
    double.handle('put_original', () => ({ hash: kOriginal, mime: 'image/jpeg' }));
    const preview = new Blob([new Uint8Array(4)], { type: 'image/jpeg' });
    await expect(previews.makePreviewOriginal(new Blob(['x']), kOriginal, 'image', makers(preview))).resolves.toBeUndefined();
    await expect(previews.makePreviewOriginal(new Blob(['x']), kOriginal, 'image', makers(undefined))).resolves.toBeUndefined();
    double.handle('put_original', () => {
      throw 'the original file could not be stored';
    });
    await expect(previews.makePreviewOriginal(new Blob(['x']), kOriginal, 'video', makers(preview))).resolves.toBeUndefined();
  });
});
