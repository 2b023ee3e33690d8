// @vitest-environment node
import { expect, test } from 'vitest';
import { encodeWithinLimit, fittedSize, makeImagePoster } from './posters';

test.each<[string, [number, number, number], { width: number; height: number }]>([
  ['a wide image fits on its width', [4000, 3000, 1024], { width: 1024, height: 768 }],
  ['a tall image fits on its height', [1000, 2000, 512], { width: 256, height: 512 }],
  ['a small image is never enlarged', [300, 200, 1024], { width: 300, height: 200 }],
  ['a sliver keeps at least one pixel', [10000, 1, 1024], { width: 1024, height: 1 }],
])('%s', (_name, [width, height, maxSide], expected) => {
  expect(fittedSize(width, height, maxSide)).toEqual(expected);
});

/** An encoder whose output shrinks with the square of the scale, like a picture's pixel count. */
function encoderOf(fullSizeBytes: number) {
  const scales: number[] = [];
  const encode = async (scale: number) => {
    scales.push(scale);
    return new Blob([new Uint8Array(Math.round(fullSizeBytes * scale * scale))]);
  };
  return { scales, encode };
}

test.each<[string, number, number, number | null]>([
  ['a poster under the limit is encoded once', 900, 1, 900],
  ['a poster exactly at the limit is kept', 1000, 1, 1000],
  ['a large poster shrinks by 0.68 per side until it fits', 3000, 3, Math.round(3000 * 0.68 ** 4)],
  ['a poster still too large after four encodings is given up', 20_000, 4, null],
])('%s', async (_name, fullSizeBytes, encodings, size) => {
  const { scales, encode } = encoderOf(fullSizeBytes);

  const poster = await encodeWithinLimit(encode, 1000);

  expect(scales).toHaveLength(encodings);
  scales.forEach((scale, index) => expect(scale).toBeCloseTo(0.68 ** index));
  expect(poster?.size ?? null).toBe(size);
});

test('an encoder that fails gives no poster', async () => {
  await expect(encodeWithinLimit(async () => null, 1000)).resolves.toBeNull();
});

test('a file the browser cannot show as an image gives no poster', async () => {
  const poster = await makeImagePoster(new Blob(['not an image'], { type: 'image/png' }), {
    maxSidePx: 64,
    maxBytes: 1024,
    giveUpMs: 50,
  });
  expect(poster).toBeNull();
});
