// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { BoardAppearance, BoardView } from '../model/document';
import {
  appearanceChoice,
  appearancesEqual,
  defaultAppearance,
  intensityFill,
  intensityPercent,
  intensityPercentText,
  intensityValueText,
  isDarkSurface,
  kAppearanceDefaultsKey,
  kIdleIntensityGesture,
  offeredTextures,
  paintedTexture,
  readAppearanceDefaults,
  stepIntensityGesture,
  systemAppearanceMode,
  surfaceCssVariables,
  surfaceStyle,
  textureOptionLabel,
  validAppearance,
  withAppearanceDefault,
  writeAppearanceDefaults,
  type IntensityEvent,
  type SurfacePattern,
} from './appearance';
import { memoryPreferences } from './testing';

const PAPER_DOTS: BoardAppearance = { version: 1, surface: 'paper', texture: 'dots', intensity: 0.2 };

function appearance(overrides: Partial<BoardAppearance>): BoardAppearance {
  return { ...PAPER_DOTS, ...overrides };
}

describe('validAppearance', () => {
  it.each([
    { name: 'a valid record', value: PAPER_DOTS, expected: PAPER_DOTS },
    { name: 'intensity 1 is clamped to 0.4', value: { ...PAPER_DOTS, intensity: 1 }, expected: appearance({ intensity: 0.4 }) },
    { name: 'intensity 0 is raised to 0.02', value: { ...PAPER_DOTS, intensity: 0 }, expected: appearance({ intensity: 0.02 }) },
    { name: 'a negative intensity is raised to 0.02', value: { ...PAPER_DOTS, intensity: -3 }, expected: appearance({ intensity: 0.02 }) },
    { name: 'the range ends are kept', value: { ...PAPER_DOTS, intensity: 0.4 }, expected: appearance({ intensity: 0.4 }) },
    {
      name: 'members beyond the four are dropped',
      value: { ...PAPER_DOTS, colour: 'red', __extra: true },
      expected: PAPER_DOTS,
    },
    { name: 'an intensity given as text', value: { ...PAPER_DOTS, intensity: '0.2' }, expected: undefined },
    { name: 'version 2', value: { ...PAPER_DOTS, version: 2 }, expected: undefined },
    { name: 'version given as text', value: { ...PAPER_DOTS, version: '1' }, expected: undefined },
    { name: 'no version', value: { surface: 'paper', texture: 'dots', intensity: 0.2 }, expected: undefined },
    { name: 'an unknown surface', value: { ...PAPER_DOTS, surface: 'slate' }, expected: undefined },
    { name: 'a surface in other case', value: { ...PAPER_DOTS, surface: 'Paper' }, expected: undefined },
    { name: 'an unknown texture', value: { ...PAPER_DOTS, texture: 'stripes' }, expected: undefined },
    { name: 'a NaN intensity', value: { ...PAPER_DOTS, intensity: Number.NaN }, expected: undefined },
    { name: 'an infinite intensity', value: { ...PAPER_DOTS, intensity: Number.POSITIVE_INFINITY }, expected: undefined },
    { name: 'null', value: null, expected: undefined },
    { name: 'a list', value: [PAPER_DOTS], expected: undefined },
    { name: 'a text', value: 'paper', expected: undefined },
  ])('$name', ({ value, expected }) => {
    expect(validAppearance(value)).toEqual(expected);
  });

  it('gives a copy, so the stored record is never shared', () => {
    expect(validAppearance(PAPER_DOTS)).not.toBe(PAPER_DOTS);
  });
});

describe('appearancesEqual', () => {
  it.each([
    { name: 'the same values', other: { ...PAPER_DOTS }, equal: true },
    { name: 'another surface', other: appearance({ surface: 'chalk' }), equal: false },
    { name: 'another texture', other: appearance({ texture: 'grid' }), equal: false },
    { name: 'another intensity', other: appearance({ intensity: 0.21 }), equal: false },
  ])('$name', ({ other, equal }) => {
    expect(appearancesEqual(PAPER_DOTS, other)).toBe(equal);
  });
});

describe('defaultAppearance', () => {
  const builtInLight = { version: 1, surface: 'paper', texture: 'dots', intensity: 0.12 };
  const builtInDark = { version: 1, surface: 'graphite', texture: 'dots', intensity: 0.12 };
  const carbonGrid = { version: 1, surface: 'carbon', texture: 'grid', intensity: 0.3 };

  it.each([
    { name: 'nothing stored, light', defaults: {}, mode: 'light', expected: builtInLight },
    { name: 'nothing stored, dark: Graphite with Soft Dots at 12 %', defaults: {}, mode: 'dark', expected: builtInDark },
    { name: 'the stored entry of the mode', defaults: { dark: carbonGrid }, mode: 'dark', expected: carbonGrid },
    { name: 'the other mode is not borrowed', defaults: { dark: carbonGrid }, mode: 'light', expected: builtInLight },
    {
      name: 'an invalid entry gives the built-in default while the other entry stays',
      defaults: { light: { ...carbonGrid, version: 2 }, dark: carbonGrid },
      mode: 'light',
      expected: builtInLight,
    },
    {
      name: 'a stored intensity out of range is clamped',
      defaults: { light: { ...carbonGrid, intensity: 9 } },
      mode: 'light',
      expected: { ...carbonGrid, intensity: 0.4 },
    },
  ] as const)('$name', ({ defaults, mode, expected }) => {
    expect(defaultAppearance(defaults, mode)).toEqual(expected);
  });

  it.each([
    { name: 'a dark system', matches: true, expected: 'dark' },
    { name: 'a light system', matches: false, expected: 'light' },
  ])('the system mode of $name comes from the dark colour-scheme query', ({ matches, expected }) => {
    const asked: string[] = [];
    const mode = systemAppearanceMode((query) => {
      asked.push(query);
      return matches;
    });
    expect(mode).toBe(expected);
    expect(asked).toEqual(['(prefers-color-scheme: dark)']);
  });
});

describe('stored defaults', () => {
  it.each([
    { name: 'nothing stored', stored: undefined, expected: {} },
    { name: 'text that is no JSON', stored: '{light', expected: {} },
    { name: 'a list', stored: '[1]', expected: {} },
    { name: 'null', stored: 'null', expected: {} },
    { name: 'an object', stored: '{"dark":{"version":1}}', expected: { dark: { version: 1 } } },
  ])('reads $name', ({ stored, expected }) => {
    const store = memoryPreferences(stored === undefined ? {} : { [kAppearanceDefaultsKey]: stored });
    expect(readAppearanceDefaults(store)).toEqual(expected);
  });

  it('replaces one mode and keeps the other as stored', () => {
    const store = memoryPreferences();
    const stored = { light: 'garbage', dark: PAPER_DOTS };
    const changed = withAppearanceDefault(stored, 'light', appearance({ surface: 'sand' }));
    expect(writeAppearanceDefaults(store, changed)).toBe(true);
    expect(readAppearanceDefaults(store)).toEqual({ light: appearance({ surface: 'sand' }), dark: PAPER_DOTS });
  });

  it('reports a failed write', () => {
    expect(writeAppearanceDefaults(memoryPreferences({}, true), { dark: PAPER_DOTS })).toBe(false);
  });
});

describe('textures in and outside the lab', () => {
  it('offers grain only in the lab', () => {
    expect(offeredTextures(false)).toEqual(['solid', 'dots', 'grid']);
    expect(offeredTextures(true)).toEqual(['solid', 'dots', 'grid', 'grain']);
  });

  it.each([
    { texture: 'grain', lab: false, painted: 'solid' },
    { texture: 'grain', lab: true, painted: 'grain' },
    { texture: 'grid', lab: false, painted: 'grid' },
  ] as const)('$texture with lab $lab is painted $painted', ({ texture, lab, painted }) => {
    expect(paintedTexture(texture, lab)).toBe(painted);
  });

  it.each([
    { texture: 'solid', label: 'Solid' },
    { texture: 'dots', label: 'Soft Dots' },
    { texture: 'grid', label: 'Technical Grid' },
    { texture: 'grain', label: 'Micro Grain (lab)' },
  ] as const)('labels $texture "$label"', ({ texture, label }) => {
    expect(textureOptionLabel(texture)).toBe(label);
  });
});

describe('surfaceStyle', () => {
  const camera = (zoom: number, x = 0, y = 0): BoardView => ({ x, y, zoom });

  function opacity(pattern: SurfacePattern): number | undefined {
    return pattern.kind === 'none' ? undefined : pattern.opacity;
  }

  it.each([
    { name: 'chalk', value: appearance({ surface: 'chalk' }), color: '#F0F0ED', ink: '#514D46', dark: false },
    { name: 'concrete', value: appearance({ surface: 'concrete' }), color: '#E8EAED', ink: '#465061', dark: false },
    { name: 'sand', value: appearance({ surface: 'sand' }), color: '#DED8CD', ink: '#514D46', dark: false },
    { name: 'graphite', value: appearance({ surface: 'graphite' }), color: '#252628', ink: '#dce0e7', dark: true },
    { name: 'carbon', value: appearance({ surface: 'carbon' }), color: '#18191B', ink: '#dce0e7', dark: true },
  ])('paints $name in its colour and ink', ({ value, color, ink, dark }) => {
    const style = surfaceStyle(value, camera(1), false);
    expect([style.color, style.ink, isDarkSurface(value)]).toEqual([color, ink, dark]);
  });

  it.each([
    { name: 'dots fade out at zoom 0.25', value: PAPER_DOTS, zoom: 0.25, expected: 0 },
    { name: 'dots are invisible below 0.25', value: PAPER_DOTS, zoom: 0.1, expected: 0 },
    { name: 'dots are half strength half-way', value: PAPER_DOTS, zoom: 0.45, expected: 0.1 },
    { name: 'dots are at full strength at 0.65', value: PAPER_DOTS, zoom: 0.65, expected: 0.2 },
    { name: 'dots stay at full strength above', value: PAPER_DOTS, zoom: 2.5, expected: 0.2 },
    { name: 'a grid is drawn at 0.72', value: appearance({ texture: 'grid' }), zoom: 1, expected: 0.2 * 0.72 },
    { name: 'a grid is invisible at 0.25', value: appearance({ texture: 'grid' }), zoom: 0.25, expected: 0 },
    { name: 'dark dots are drawn at 0.68', value: appearance({ surface: 'carbon' }), zoom: 1, expected: 0.2 * 0.68 },
    {
      name: 'a dark grid takes both factors',
      value: appearance({ surface: 'graphite', texture: 'grid' }),
      zoom: 1,
      expected: 0.2 * 0.68 * 0.72,
    },
  ])('$name', ({ value, zoom, expected }) => {
    expect(opacity(surfaceStyle(value, camera(zoom), false).pattern)).toBeCloseTo(expected, 10);
  });

  it.each([
    { name: 'solid', value: appearance({ texture: 'solid' }), lab: true, expected: { kind: 'none' } },
    { name: 'grain outside the lab', value: appearance({ texture: 'grain' }), lab: false, expected: { kind: 'none' } },
    { name: 'grain in the lab', value: appearance({ texture: 'grain' }), lab: true, expected: { kind: 'grain', opacity: 0.2 * 0.42 } },
    {
      name: 'dark grain takes no dark factor',
      value: appearance({ surface: 'carbon', texture: 'grain' }),
      lab: true,
      expected: { kind: 'grain', opacity: 0.2 * 0.42 },
    },
  ])('$name', ({ value, lab, expected }) => {
    expect(surfaceStyle(value, camera(0.1), lab).pattern).toEqual(expected);
  });

  it.each([
    { name: 'dots at zoom 1', texture: 'dots', view: camera(1), period: 24, mark: 0.85, origin: [-12, -12] },
    { name: 'dots cap their radius', texture: 'dots', view: camera(2.5), period: 60, mark: 1.7, origin: [-30, -30] },
    { name: 'a grid at zoom 1', texture: 'grid', view: camera(1), period: 24, mark: 0.6, origin: [-0.3, -0.3] },
    { name: 'a grid caps its line width', texture: 'grid', view: camera(2.5), period: 60, mark: 1.4, origin: [-0.7, -0.7] },
    { name: 'the thumbnail camera', texture: 'dots', view: { x: 9, y: 9, zoom: 0.7 }, period: 16.8, mark: 0.595, origin: [0.6, 0.6] },
    { name: 'a negative offset wraps upwards', texture: 'dots', view: camera(1, -5, -29), period: 24, mark: 0.85, origin: [7, 7] },
    { name: 'a large offset wraps', texture: 'grid', view: camera(1, 1000, 48), period: 24, mark: 0.6, origin: [15.7, -0.3] },
  ] as const)('places $name', ({ texture, view, period, mark, origin }) => {
    const pattern = surfaceStyle(appearance({ texture }), view, false).pattern;
    if (pattern.kind !== 'dots' && pattern.kind !== 'grid') throw new Error(`no periodic pattern: ${pattern.kind}`);
    expect(pattern.periodPx).toBeCloseTo(period, 10);
    expect(pattern.markPx).toBeCloseTo(mark, 10);
    expect(pattern.originXPx).toBeCloseTo(origin[0], 10);
    expect(pattern.originYPx).toBeCloseTo(origin[1], 10);
  });

  it.each([0.3, 0.7, 1, 1.37, 2.5])('keeps the pattern in place when panned by one period at zoom %s', (zoom) => {
    const period = 24 * zoom;
    const before = surfaceStyle(PAPER_DOTS, { x: 5, y: -7, zoom }, false).pattern;
    const after = surfaceStyle(PAPER_DOTS, { x: 5 + period, y: -7 - period, zoom }, false).pattern;
    if (before.kind !== 'dots' || after.kind !== 'dots') throw new Error('no dots');
    expect(after.originXPx).toBeCloseTo(before.originXPx, 9);
    expect(after.originYPx).toBeCloseTo(before.originYPx, 9);
  });

  it.each([
    { name: 'zoom 0', view: camera(0, 3, 3) },
    { name: 'a negative zoom', view: camera(-1, 3, 3) },
    { name: 'an infinite offset', view: camera(1, Number.POSITIVE_INFINITY, Number.NaN) },
  ])('gives numbers, never NaN, for a degenerate camera: $name', ({ view }) => {
    const variables = surfaceCssVariables(surfaceStyle(PAPER_DOTS, view, false));
    expect(Object.values(variables).join(' ')).not.toMatch(/NaN|Infinity/);
  });

  it('hands the pattern to the stylesheet as variables', () => {
    expect(surfaceCssVariables(surfaceStyle(appearance({ texture: 'grid' }), camera(1, 30, 0), false))).toEqual({
      backgroundColor: '#EBE8E1',
      '--board-pattern-ink': '#514D46',
      '--board-pattern-opacity': String(0.2 * 0.72),
      '--board-pattern-period': '24px',
      '--board-pattern-mark': '0.6px',
      '--board-pattern-origin': '5.7px -0.3px',
    });
    expect(surfaceCssVariables(surfaceStyle(appearance({ texture: 'grain' }), camera(1), false))).toEqual({
      backgroundColor: '#EBE8E1',
      '--board-pattern-ink': '#514D46',
    });
  });
});

describe('appearanceChoice', () => {
  it.each([
    { name: 'a board of its own', value: PAPER_DOTS, lab: false, selected: true, expected: { surface: 'paper', texture: 'dots', intensity: true } },
    { name: 'solid has no intensity', value: appearance({ texture: 'solid' }), lab: false, selected: true, expected: { surface: 'paper', texture: 'solid', intensity: false } },
    {
      name: 'grain outside the lab shows Solid chosen',
      value: appearance({ texture: 'grain' }),
      lab: false,
      selected: true,
      expected: { surface: 'paper', texture: 'solid', intensity: false },
    },
    { name: 'grain in the lab', value: appearance({ texture: 'grain' }), lab: true, selected: true, expected: { surface: 'paper', texture: 'grain', intensity: true } },
    {
      name: 'a default shown unselected marks nothing',
      value: PAPER_DOTS,
      lab: true,
      selected: false,
      expected: { surface: undefined, texture: undefined, intensity: false },
    },
  ])('$name', ({ value, lab, selected, expected }) => {
    expect(appearanceChoice(value, lab, selected)).toEqual(expected);
  });
});

describe('the intensity slider', () => {
  it.each([
    { intensity: 0.02, percent: 2, text: '2%', valueText: '2 percent', fill: 0 },
    { intensity: 0.12, percent: 12, text: '12%', valueText: '12 percent', fill: 10 / 38 },
    { intensity: 0.125, percent: 13, text: '13%', valueText: '13 percent', fill: 11 / 38 },
    { intensity: 0.4, percent: 40, text: '40%', valueText: '40 percent', fill: 1 },
  ])('shows $intensity as $text', ({ intensity, percent, text, valueText, fill }) => {
    const shown = intensityPercent(intensity);
    expect([shown, intensityPercentText(shown), intensityValueText(shown)]).toEqual([percent, text, valueText]);
    expect(intensityFill(shown)).toBeCloseTo(fill, 10);
  });

  function run(events: readonly IntensityEvent[]): { commits: (number | undefined)[]; preview: number | undefined } {
    let gesture = kIdleIntensityGesture;
    const commits: (number | undefined)[] = [];
    for (const event of events) {
      const step = stepIntensityGesture(gesture, event);
      gesture = step.gesture;
      commits.push(step.commit);
    }
    return { commits: commits.filter((commit) => commit !== undefined), preview: gesture.previewPercent };
  }

  it.each([
    {
      name: 'a drag previews each value and stores the last on release',
      events: [{ kind: 'drag', percent: 20 }, { kind: 'drag', percent: 24 }, { kind: 'release' }],
      commits: [0.24],
      preview: undefined,
    },
    { name: 'a drag in progress stores nothing', events: [{ kind: 'drag', percent: 20 }], commits: [], preview: 20 },
    {
      name: 'a pointer cancel drops the preview and stores nothing',
      events: [{ kind: 'drag', percent: 30 }, { kind: 'cancel' }, { kind: 'release' }],
      commits: [],
      preview: undefined,
    },
    { name: 'a release without a drag stores nothing', events: [{ kind: 'release' }], commits: [], preview: undefined },
    { name: 'keys store at once', events: [{ kind: 'key', percent: 13 }, { kind: 'key', percent: 14 }], commits: [0.13, 0.14], preview: undefined },
  ] as const)('$name', ({ events, commits, preview }) => {
    expect(run(events)).toEqual({ commits, preview });
  });
});
