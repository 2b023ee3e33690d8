/**
 * Board surfaces: the checked appearance record, the light and dark defaults
 * kept on the device, and the numbers that paint a surface's texture so that it
 * stays fixed to the board while the camera pans and zooms.
 *
 * A stored appearance may come from an older build, another device or a hand-
 * edited file, so everything here starts from `validAppearance` and never
 * trusts a record's shape.
 */

import {
  BOARD_SURFACES,
  BOARD_TEXTURES,
  type BoardAppearance,
  type BoardSurface,
  type BoardTexture,
  type BoardView,
} from '../model/document';
import type { DeviceMediaQuery, PreferenceKey, PreferenceStore } from './device';
import { clamp } from './geometry';

export const kAppearanceVersion = 1;
export const kMinIntensity = 0.02;
export const kMaxIntensity = 0.4;

export interface SurfaceSpec {
  readonly label: string;
  /** The fill of the board. */
  readonly color: string;
  /** The colour of dots and grid lines. */
  readonly ink: string;
  /** Dark surfaces tone down their pattern and lighten sections, lines and guides. */
  readonly dark: boolean;
}

export const kSurfaces: Readonly<Record<BoardSurface, SurfaceSpec>> = {
  chalk: { label: 'Chalk', color: '#F0F0ED', ink: '#514D46', dark: false },
  paper: { label: 'Paper', color: '#EBE8E1', ink: '#514D46', dark: false },
  concrete: { label: 'Concrete', color: '#E8EAED', ink: '#465061', dark: false },
  sand: { label: 'Sand', color: '#DED8CD', ink: '#514D46', dark: false },
  graphite: { label: 'Graphite', color: '#252628', ink: '#dce0e7', dark: true },
  carbon: { label: 'Carbon', color: '#18191B', ink: '#dce0e7', dark: true },
};

export const kTextureLabels: Readonly<Record<BoardTexture, string>> = {
  solid: 'Solid',
  dots: 'Soft Dots',
  grid: 'Technical Grid',
  grain: 'Micro Grain',
};

/** Textures offered only in the canvas lab; elsewhere they are painted solid. */
const kLabTextures: ReadonlySet<BoardTexture> = new Set(['grain']);
export const kLabTextureSuffix = ' (lab)';

/** The board grid of the arrangement tools, so dots and lines sit on snap points. */
export const kPatternPeriodUnits = 24;
export const kPatternFadeStartZoom = 0.25;
export const kPatternFadeEndZoom = 0.65;
export const kDotMaxRadiusPx = 1.7;
export const kDotRadiusPerZoomPx = 0.85;
export const kGridMaxLineWidthPx = 1.4;
export const kGridLineWidthPerZoomPx = 0.6;
export const kDarkSurfacePatternFactor = 0.68;
export const kGridPatternFactor = 0.72;
export const kGrainPatternFactor = 0.42;

/** The camera a surface is painted with when it has no live one (board thumbnails). */
export const kDefaultSurfaceCamera: BoardView = { x: 9, y: 9, zoom: 0.7 };
/** The texture tiles of the appearance controls show each texture this way. */
export const kTextureTileCamera: BoardView = { x: 10, y: 10, zoom: 1.25 };
export const kTextureTileIntensity = 0.36;

/** The intensity slider works in whole percent. */
const kPercentPerUnit = 100;
export const kIntensitySliderMinPercent = 2;
export const kIntensitySliderMaxPercent = 40;
export const kIntensitySliderStepPercent = 1;

export const kAppearanceTexts = {
  /** The popover's heading and accessible name. */
  title: 'Board appearance',
  close: 'Close board appearance',
  surface: 'Surface',
  texture: 'Texture',
  intensity: 'Texture intensity',
} as const;

export type AppearanceMode = 'light' | 'dark';

export const kAppearanceDefaultsKey: PreferenceKey = 'mivora-board-appearance-defaults';
export const kDarkModeQuery = '(prefers-color-scheme: dark)';

const kBuiltInDefaultIntensity = 0.12;
const kBuiltInDefaults: Readonly<Record<AppearanceMode, BoardAppearance>> = {
  light: { version: kAppearanceVersion, surface: 'paper', texture: 'dots', intensity: kBuiltInDefaultIntensity },
  dark: { version: kAppearanceVersion, surface: 'graphite', texture: 'dots', intensity: kBuiltInDefaultIntensity },
};

/** What the device keeps for new boards: each entry is checked only when it is used. */
export interface AppearanceDefaults {
  readonly light?: unknown;
  readonly dark?: unknown;
}

function isOneOf<T extends string>(ids: readonly T[], value: unknown): value is T {
  return typeof value === 'string' && (ids as readonly string[]).includes(value);
}

/**
 * A fresh appearance with the intensity clamped into range, when `value` has
 * version 1, a known surface and texture and a finite intensity; else undefined.
 */
export function validAppearance(value: unknown): BoardAppearance | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { version, surface, texture, intensity } = value as Record<string, unknown>;
  if (version !== kAppearanceVersion) return undefined;
  if (!isOneOf(BOARD_SURFACES, surface) || !isOneOf(BOARD_TEXTURES, texture)) return undefined;
  if (typeof intensity !== 'number' || !Number.isFinite(intensity)) return undefined;
  return { version: kAppearanceVersion, surface, texture, intensity: clamp(intensity, kMinIntensity, kMaxIntensity) };
}

export function appearancesEqual(first: BoardAppearance, second: BoardAppearance): boolean {
  return (
    first.version === second.version &&
    first.surface === second.surface &&
    first.texture === second.texture &&
    first.intensity === second.intensity
  );
}

/** Asked at the moment a default is needed, so a change of system mode takes effect at once. */
export function systemAppearanceMode(matches: DeviceMediaQuery): AppearanceMode {
  return matches(kDarkModeQuery) ? 'dark' : 'light';
}

/** The stored default of that mode when it is valid, else the built-in one. */
export function defaultAppearance(defaults: AppearanceDefaults, mode: AppearanceMode): BoardAppearance {
  const stored = Object.hasOwn(defaults, mode) ? defaults[mode] : undefined;
  return validAppearance(stored) ?? kBuiltInDefaults[mode];
}

function isDefaultsRecord(value: unknown): value is AppearanceDefaults {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** {} when nothing usable is stored. */
export function readAppearanceDefaults(store: PreferenceStore): AppearanceDefaults {
  return store.readJson(kAppearanceDefaultsKey, {}, isDefaultsRecord);
}

/** The defaults with that mode's entry replaced; the other mode's entry stays as stored. */
export function withAppearanceDefault(
  defaults: AppearanceDefaults,
  mode: AppearanceMode,
  appearance: BoardAppearance,
): AppearanceDefaults {
  return { ...defaults, [mode]: appearance };
}

/** True when stored; the caller tells the user when a default could not be kept. */
export function writeAppearanceDefaults(store: PreferenceStore, defaults: AppearanceDefaults): boolean {
  return store.writeJson(kAppearanceDefaultsKey, defaults);
}

export function isLabTexture(texture: BoardTexture): boolean {
  return kLabTextures.has(texture);
}

/** The textures the controls offer, in their fixed order. */
export function offeredTextures(lab: boolean): BoardTexture[] {
  return BOARD_TEXTURES.filter((texture) => lab || !isLabTexture(texture));
}

/** The texture actually painted (and shown chosen): lab textures fall back to solid outside the lab. */
export function paintedTexture(texture: BoardTexture, lab: boolean): BoardTexture {
  return lab || !isLabTexture(texture) ? texture : 'solid';
}

export function textureOptionLabel(texture: BoardTexture): string {
  return isLabTexture(texture) ? `${kTextureLabels[texture]}${kLabTextureSuffix}` : kTextureLabels[texture];
}

export function isDarkSurface(appearance: BoardAppearance): boolean {
  return kSurfaces[appearance.surface].dark;
}

export type SurfacePattern =
  | { readonly kind: 'none' }
  | { readonly kind: 'grain'; readonly opacity: number }
  | {
      readonly kind: 'dots' | 'grid';
      readonly opacity: number;
      /** One dot or one line per period, in screen pixels. */
      readonly periodPx: number;
      /** Dot radius or line width, in screen pixels. */
      readonly markPx: number;
      /** Where the pattern starts inside the stage, so it moves with the board. */
      readonly originXPx: number;
      readonly originYPx: number;
    };

export interface SurfaceStyle {
  readonly color: string;
  readonly ink: string;
  readonly pattern: SurfacePattern;
}

/** A remainder in [0, period); a degenerate camera gives 0 instead of NaN. */
function positiveRemainder(value: number, period: number): number {
  if (!(period > 0) || !Number.isFinite(value)) return 0;
  const remainder = value % period;
  return remainder < 0 ? remainder + period : remainder;
}

function patternFade(zoom: number): number {
  const fadeWidth = kPatternFadeEndZoom - kPatternFadeStartZoom;
  const fade = clamp((zoom - kPatternFadeStartZoom) / fadeWidth, 0, 1);
  return Number.isNaN(fade) ? 0 : fade;
}

function periodicPattern(
  texture: 'dots' | 'grid',
  appearance: BoardAppearance,
  camera: BoardView,
): SurfacePattern {
  const periodPx = kPatternPeriodUnits * camera.zoom;
  const dots = texture === 'dots';
  const markPx = dots
    ? Math.min(kDotMaxRadiusPx, kDotRadiusPerZoomPx * camera.zoom)
    : Math.min(kGridMaxLineWidthPx, kGridLineWidthPerZoomPx * camera.zoom);
  const offsetPx = dots ? periodPx / 2 : markPx / 2;
  const surfaceFactor = isDarkSurface(appearance) ? kDarkSurfacePatternFactor : 1;
  const textureFactor = dots ? 1 : kGridPatternFactor;
  return {
    kind: texture,
    opacity: appearance.intensity * patternFade(camera.zoom) * surfaceFactor * textureFactor,
    periodPx,
    markPx,
    originXPx: positiveRemainder(camera.x, periodPx) - offsetPx,
    originYPx: positiveRemainder(camera.y, periodPx) - offsetPx,
  };
}

/** The fill and the pattern of a surface seen through `camera`. */
export function surfaceStyle(appearance: BoardAppearance, camera: BoardView, lab: boolean): SurfaceStyle {
  const surface = kSurfaces[appearance.surface];
  const texture = paintedTexture(appearance.texture, lab);
  const base = { color: surface.color, ink: surface.ink };
  switch (texture) {
    case 'solid':
      return { ...base, pattern: { kind: 'none' } };
    case 'grain':
      return { ...base, pattern: { kind: 'grain', opacity: appearance.intensity * kGrainPatternFactor } };
    case 'dots':
    case 'grid':
      return { ...base, pattern: periodicPattern(texture, appearance, camera) };
  }
}

/**
 * The style of the surface layer: the fill as the background and the pattern
 * as custom properties that the board stylesheet paints from.
 */
export function surfaceCssVariables(style: SurfaceStyle): Record<string, string> {
  const variables: Record<string, string> = {
    backgroundColor: style.color,
    '--board-pattern-ink': style.ink,
  };
  const { pattern } = style;
  if (pattern.kind === 'none') return variables;
  variables['--board-pattern-opacity'] = String(pattern.opacity);
  if (pattern.kind === 'grain') return variables;
  variables['--board-pattern-period'] = `${pattern.periodPx}px`;
  variables['--board-pattern-mark'] = `${pattern.markPx}px`;
  variables['--board-pattern-origin'] = `${pattern.originXPx}px ${pattern.originYPx}px`;
  return variables;
}

/** What the appearance controls mark chosen; nothing when the board has no appearance of its own. */
export interface AppearanceChoice {
  readonly surface: BoardSurface | undefined;
  readonly texture: BoardTexture | undefined;
  /** Whether the intensity slider is shown. */
  readonly intensity: boolean;
}

export function appearanceChoice(value: BoardAppearance, lab: boolean, selected: boolean): AppearanceChoice {
  if (!selected) return { surface: undefined, texture: undefined, intensity: false };
  const texture = paintedTexture(value.texture, lab);
  return { surface: value.surface, texture, intensity: texture !== 'solid' };
}

/** The slider's whole percent for an intensity. */
export function intensityPercent(intensity: number): number {
  return Math.round(intensity * kPercentPerUnit);
}

export function intensityFromPercent(percent: number): number {
  return percent / kPercentPerUnit;
}

export function intensityPercentText(percent: number): string {
  return `${percent}%`;
}

export function intensityValueText(percent: number): string {
  return `${percent} percent`;
}

/** The filled share of the slider track, 0 to 1. */
export function intensityFill(percent: number): number {
  const span = kIntensitySliderMaxPercent - kIntensitySliderMinPercent;
  return clamp((percent - kIntensitySliderMinPercent) / span, 0, 1);
}

/**
 * The slider's drag protocol: while the pointer drags, values are only
 * previewed; pointer-up or blur commits the last one, pointer cancel drops it,
 * and a keyboard change commits at once.
 */
export type IntensityEvent =
  | { readonly kind: 'drag'; readonly percent: number }
  | { readonly kind: 'release' }
  | { readonly kind: 'cancel' }
  | { readonly kind: 'key'; readonly percent: number };

export interface IntensityGesture {
  /** The value being previewed, or undefined when nothing is previewed. */
  readonly previewPercent: number | undefined;
}

export interface IntensityStep {
  readonly gesture: IntensityGesture;
  /** The intensity to store now, if any. */
  readonly commit: number | undefined;
}

export const kIdleIntensityGesture: IntensityGesture = { previewPercent: undefined };

export function stepIntensityGesture(gesture: IntensityGesture, event: IntensityEvent): IntensityStep {
  switch (event.kind) {
    case 'drag':
      return { gesture: { previewPercent: event.percent }, commit: undefined };
    case 'release': {
      const percent = gesture.previewPercent;
      return { gesture: kIdleIntensityGesture, commit: percent === undefined ? undefined : intensityFromPercent(percent) };
    }
    case 'cancel':
      return { gesture: kIdleIntensityGesture, commit: undefined };
    case 'key':
      return { gesture: kIdleIntensityGesture, commit: intensityFromPercent(event.percent) };
  }
}
