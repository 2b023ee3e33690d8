// Small previews of images and videos made in the page: a JPEG (or a PNG when
// the picture has transparency) of at most 256 KiB, shrunk step by step until
// it fits, and stored as an original of its own for a material's poster.
// A preview that cannot be made never fails an import; the material simply
// has no poster.

import { uploadOriginalFile } from './uploads';

export const PREVIEW_MAX_BYTES = 262_144;
export const IMAGE_PREVIEW_SIDE = 1024;
export const VIDEO_POSTER_SIDE = 512;
export const PREVIEW_JPEG_QUALITY = 0.82;
export const PREVIEW_MAX_ATTEMPTS = 4;
export const PREVIEW_SHRINK = 0.68;
export const PREVIEW_LOAD_LIMIT_MS = 2800;
const OPAQUE_ALPHA = 255;
const ALPHA_OFFSET = 3;
const BYTES_PER_PIXEL = 4;
const POSTER_FRACTION = 0.12;
const POSTER_LATEST_SECONDS = 1;
const POSTER_MIN_DURATION_SECONDS = 0.5;

/** What a preview is drawn from: an image or a video element, or anything a canvas draws. */
export type PreviewSource = CanvasImageSource;

/** The canvas a preview is drawn on; the page's own unless a test brings one. */
export interface PreviewCanvas {
  width: number;
  height: number;
  getContext(kind: '2d', options: { alpha: boolean }): PreviewContext | null;
  toBlob(done: (blob: Blob | null) => void, type: string, quality: number): void;
}

export interface PreviewContext {
  drawImage(source: PreviewSource, x: number, y: number, width: number, height: number): void;
  getImageData(x: number, y: number, width: number, height: number): { data: ArrayLike<number> };
}

function pageCanvas(): PreviewCanvas {
  return document.createElement('canvas') as unknown as PreviewCanvas;
}

function encode(canvas: PreviewCanvas, type: string): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob(resolve, type, PREVIEW_JPEG_QUALITY);
    } catch {
      resolve(null);
    }
  });
}

function hasTransparency(context: PreviewContext, width: number, height: number): boolean {
  const { data } = context.getImageData(0, 0, width, height);
  for (let index = ALPHA_OFFSET; index < data.length; index += BYTES_PER_PIXEL) {
    if (data[index] !== OPAQUE_ALPHA) return true;
  }
  return false;
}

/**
 * Encodes `source` (of `width` x `height` pixels) with its longest side at
 * most `longestSide`, shrinking by 0.68 per attempt for at most four
 * attempts, until the result fits in 256 KiB. Undefined when it never fits
 * or cannot be drawn.
 */
export async function encodePreview(
  source: PreviewSource,
  width: number,
  height: number,
  longestSide: number,
  alphaAllowed: boolean,
  makeCanvas: () => PreviewCanvas = pageCanvas,
): Promise<Blob | undefined> {
  if (!width || !height) return undefined;
  let scale = Math.min(1, longestSide / Math.max(width, height));
  const canvas = makeCanvas();
  const context = canvas.getContext('2d', { alpha: alphaAllowed });
  if (!context) return undefined;
  let type = 'image/jpeg';
  for (let attempt = 0; attempt < PREVIEW_MAX_ATTEMPTS; attempt += 1) {
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
    if (attempt === 0 && alphaAllowed && hasTransparency(context, canvas.width, canvas.height)) type = 'image/png';
    const blob = await encode(canvas, type);
    if (!blob || blob.type !== type) return undefined;
    if (blob.size <= PREVIEW_MAX_BYTES) return blob;
    scale *= PREVIEW_SHRINK;
  }
  return undefined;
}

// Runs `load` against an element fed from a temporary object URL, ending it
// after the load limit; `release` lets go of the file once, however it ended.
function withObjectUrl<Result>(
  blob: Blob,
  load: (url: string, settle: (result: Result | undefined) => void) => void,
  release: () => void,
): Promise<Result | undefined> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(blob);
    let settled = false;
    const settle = (result: Result | undefined) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      release();
      URL.revokeObjectURL(url);
      resolve(result);
    };
    const timer = setTimeout(() => settle(undefined), PREVIEW_LOAD_LIMIT_MS);
    load(url, settle);
  });
}

/** A preview of an image file, or undefined when it cannot be made in time. */
export function imagePreview(file: Blob, makeCanvas: () => PreviewCanvas = pageCanvas): Promise<Blob | undefined> {
  const image = new Image();
  return withObjectUrl<Blob>(
    file,
    (url, settle) => {
      image.onload = () => {
        encodePreview(image, image.naturalWidth, image.naturalHeight, IMAGE_PREVIEW_SIDE, true, makeCanvas).then(
          settle,
          () => settle(undefined),
        );
      };
      image.onerror = () => settle(undefined);
      image.src = url;
    },
    () => image.removeAttribute('src'),
  );
}

/** Where a video's poster is taken: a little way in, or its first frame when it is short. */
export function posterTime(duration: number): number | undefined {
  if (!Number.isFinite(duration) || duration <= POSTER_MIN_DURATION_SECONDS) return undefined;
  return Math.min(POSTER_LATEST_SECONDS, POSTER_FRACTION * duration);
}

/** A poster of a video file, or undefined when no frame can be had in time. */
export function videoPoster(file: Blob, makeCanvas: () => PreviewCanvas = pageCanvas): Promise<Blob | undefined> {
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.preload = 'auto';
  return withObjectUrl<Blob>(
    file,
    (url, settle) => {
      let taken = false;
      const takeFrame = () => {
        if (taken || video.seeking || video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) return;
        taken = true;
        if (!video.videoWidth || !video.videoHeight) {
          settle(undefined);
          return;
        }
        encodePreview(video, video.videoWidth, video.videoHeight, VIDEO_POSTER_SIDE, false, makeCanvas).then(
          settle,
          () => settle(undefined),
        );
      };
      video.addEventListener('loadedmetadata', () => {
        const time = posterTime(video.duration);
        if (time === undefined) return;
        try {
          video.currentTime = time;
        } catch {
          takeFrame();
        }
      });
      video.addEventListener('loadeddata', takeFrame);
      video.addEventListener('seeked', takeFrame);
      video.addEventListener('error', () => settle(undefined));
      video.src = url;
    },
    () => {
      video.removeAttribute('src');
      video.load();
    },
  );
}

export type PreviewKind = 'image' | 'video';

export interface PreviewMakers {
  readonly imagePreview: (file: Blob) => Promise<Blob | undefined>;
  readonly videoPoster: (file: Blob) => Promise<Blob | undefined>;
}

const PAGE_PREVIEW_MAKERS: PreviewMakers = { imagePreview: (file) => imagePreview(file), videoPoster: (file) => videoPoster(file) };

/**
 * Stores a preview of an original as an original of its own and answers its
 * hash; undefined when none could be made or stored, or when the preview is
 * the original itself.
 */
export async function makePreviewOriginal(
  blob: Blob,
  originalHash: string,
  kind: PreviewKind,
  makers: PreviewMakers = PAGE_PREVIEW_MAKERS,
): Promise<string | undefined> {
  try {
    const preview = kind === 'image' ? await makers.imagePreview(blob) : await makers.videoPoster(blob);
    if (!preview) return undefined;
    const name = preview.type === 'image/png' ? 'Preview.png' : 'Preview.jpg';
    const stored = await uploadOriginalFile(new File([preview], name, { type: preview.type }));
    return stored.hash === originalHash ? undefined : stored.hash;
  } catch {
    return undefined;
  }
}
