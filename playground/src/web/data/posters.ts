/**
 * Small preview images made in the browser from a captured image or video,
 * so the Inbox can show the file before anyone opens the original. A poster
 * is a convenience: any trouble (a file the browser cannot decode, a frame
 * without size, a result that stays too large, or simply taking too long)
 * gives no poster rather than an error.
 */

export interface PosterLimits {
  /** The longer side of the poster, in pixels; smaller sources are never enlarged. */
  readonly maxSidePx: number;
  readonly maxBytes: number;
  /** The whole attempt gives up after this long. */
  readonly giveUpMs: number;
}

export const IMAGE_POSTER_LIMITS: PosterLimits = { maxSidePx: 1024, maxBytes: 256 * 1024, giveUpMs: 2800 };
export const VIDEO_POSTER_LIMITS: PosterLimits = { maxSidePx: 512, maxBytes: 256 * 1024, giveUpMs: 2800 };

const POSTER_QUALITY = 0.82;
/** Each further encoding is this much smaller on each side. */
const SHRINK_FACTOR = 0.68;
const MAX_ENCODINGS = 4;
const VIDEO_SEEK_MIN_DURATION_S = 0.5;
const VIDEO_SEEK_MAX_S = 1;
const VIDEO_SEEK_SHARE = 0.12;
const OPAQUE_ALPHA = 255;

interface Frame {
  readonly source: CanvasImageSource;
  readonly width: number;
  readonly height: number;
}

/** The size that fits `maxSidePx` on the longer side, never larger than the source. */
export function fittedSize(width: number, height: number, maxSidePx: number): { width: number; height: number } {
  const scale = Math.min(1, maxSidePx / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/**
 * Encodes at full size, then smaller and smaller while the result is over
 * `maxBytes`; null when every allowed encoding stays too large or one fails.
 */
export async function encodeWithinLimit(
  encodeAtScale: (scale: number) => Promise<Blob | null>,
  maxBytes: number,
): Promise<Blob | null> {
  let scale = 1;
  for (let encoding = 0; encoding < MAX_ENCODINGS; encoding += 1) {
    const blob = await encodeAtScale(scale);
    if (blob === null || blob.size <= maxBytes) return blob;
    scale *= SHRINK_FACTOR;
  }
  return null;
}

function drawScaled(frame: Frame, width: number, height: number): HTMLCanvasElement | null {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (context === null) return null;
  context.drawImage(frame.source, 0, 0, width, height);
  return canvas;
}

function isOpaque(canvas: HTMLCanvasElement): boolean {
  const pixels = canvas.getContext('2d')?.getImageData(0, 0, canvas.width, canvas.height).data;
  if (pixels === undefined) return true;
  for (let alpha = 3; alpha < pixels.length; alpha += 4) if (pixels[alpha] !== OPAQUE_ALPHA) return false;
  return true;
}

function canvasBlob(canvas: HTMLCanvasElement, type: string): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, POSTER_QUALITY));
}

/** PNG when the frame has any see-through pixel (unless JPEG is forced), else JPEG. */
function encodeFrame(frame: Frame, limits: PosterLimits, alwaysJpeg: boolean): Promise<Blob | null> {
  const size = fittedSize(frame.width, frame.height, limits.maxSidePx);
  let type: string | undefined;
  return encodeWithinLimit(async (scale) => {
    const canvas = drawScaled(frame, Math.max(1, Math.round(size.width * scale)), Math.max(1, Math.round(size.height * scale)));
    if (canvas === null) return null;
    type ??= alwaysJpeg || isOpaque(canvas) ? 'image/jpeg' : 'image/png';
    return canvasBlob(canvas, type);
  }, limits.maxBytes);
}

/** Resolves true on `readyEvent`, false on an error event. */
function nextEvent(target: EventTarget, readyEvent: string): Promise<boolean> {
  return new Promise((resolve) => {
    target.addEventListener(readyEvent, () => resolve(true), { once: true });
    target.addEventListener('error', () => resolve(false), { once: true });
  });
}

/** The work's answer, or null once `giveUpMs` passed first. */
async function withinTime<T>(work: Promise<T | null>, giveUpMs: number): Promise<T | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const giveUp = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), giveUpMs);
  });
  try {
    return await Promise.race([work.catch(() => null), giveUp]);
  } finally {
    clearTimeout(timer);
  }
}

async function imagePoster(url: string, limits: PosterLimits): Promise<Blob | null> {
  const image = new Image();
  const loaded = nextEvent(image, 'load');
  image.src = url;
  if (!(await loaded) || image.naturalWidth === 0 || image.naturalHeight === 0) return null;
  return encodeFrame({ source: image, width: image.naturalWidth, height: image.naturalHeight }, limits, false);
}

/** Waits for a frame: a little way in when the video is long enough, else its first frame. */
async function seekToPosterFrame(video: HTMLVideoElement): Promise<boolean> {
  if (!(await nextEvent(video, 'loadedmetadata'))) return false;
  const { duration } = video;
  if (Number.isFinite(duration) && duration > VIDEO_SEEK_MIN_DURATION_S) {
    const seeked = nextEvent(video, 'seeked');
    video.currentTime = Math.min(VIDEO_SEEK_MAX_S, duration * VIDEO_SEEK_SHARE);
    return seeked;
  }
  return video.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA || nextEvent(video, 'loadeddata');
}

async function videoPoster(video: HTMLVideoElement, url: string, limits: PosterLimits): Promise<Blob | null> {
  video.muted = true;
  video.defaultMuted = true;
  video.playsInline = true;
  video.preload = 'auto';
  video.src = url;
  if (!(await seekToPosterFrame(video)) || video.videoWidth === 0 || video.videoHeight === 0) return null;
  return encodeFrame({ source: video, width: video.videoWidth, height: video.videoHeight }, limits, true);
}

async function withObjectUrl(file: Blob, limits: PosterLimits, make: (url: string) => Promise<Blob | null>): Promise<Blob | null> {
  const url = URL.createObjectURL(file);
  try {
    return await withinTime(make(url), limits.giveUpMs);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** A poster of an image: at most `maxSidePx` on the longer side, PNG when it has transparency, else JPEG. */
export function makeImagePoster(file: Blob, limits: PosterLimits = IMAGE_POSTER_LIMITS): Promise<Blob | null> {
  return withObjectUrl(file, limits, (url) => imagePoster(url, limits));
}

/** A JPEG poster of a video frame, taken from up to one second in. */
export async function makeVideoPoster(file: Blob, limits: PosterLimits = VIDEO_POSTER_LIMITS): Promise<Blob | null> {
  const video = document.createElement('video');
  try {
    return await withObjectUrl(file, limits, (url) => videoPoster(video, url, limits));
  } finally {
    video.removeAttribute('src');
    video.load();
  }
}
