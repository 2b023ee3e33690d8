// The drawing pieces that transports share: time texts, the waveform bars,
// the pixel-digit clock and the Jog seek control.

import { useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from 'react';
import { rateLabel, rateOptions, type MediaSession } from './mediaSession';
import type { Waveform as WaveformData, WaveformResult } from './useWaveform';

export const UNKNOWN_TIME = '–:–';

const two = (value: number) => String(value).padStart(2, '0');

/** Whole seconds as mm:ss, or hh:mm:ss from an hour on; none and NaN read as 0. */
export function formatTime(seconds: number | undefined): string {
  const whole = seconds === undefined || Number.isNaN(seconds) ? 0 : Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${two(hours)}:${two(minutes)}:${two(rest)}` : `${two(minutes)}:${two(rest)}`;
}

export const durationText = (duration: number): string => (duration > 0 ? formatTime(duration) : UNKNOWN_TIME);

const WAVE_WIDTH = 256;
const WAVE_MIDDLE = 18;
const WAVE_REACH = 16;
const DEFAULT_BARS = 128;

export interface WaveBar {
  readonly x: string;
  readonly top: string;
  readonly length: string;
}

const hundredths = (value: number) => Math.round(value * 100) / 100;

/** One bar per group of peaks, each as tall as the loudest peak of its group. */
export function waveBars(peaks: readonly number[], bars: number | undefined): WaveBar[] {
  const count = Math.min(bars ?? DEFAULT_BARS, peaks.length);
  const result: WaveBar[] = [];
  for (let bar = 0; bar < count; bar += 1) {
    const from = Math.floor((bar * peaks.length) / count);
    const to = Math.floor(((bar + 1) * peaks.length) / count);
    let loudest = 0;
    for (let at = from; at < to; at += 1) loudest = Math.max(loudest, peaks[at] ?? 0);
    const reach = hundredths(WAVE_REACH * loudest);
    result.push({ x: ((bar + 0.5) * WAVE_WIDTH / count).toFixed(2), top: String(hundredths(WAVE_MIDDLE - reach)), length: String(hundredths(2 * reach)) });
  }
  return result;
}

export function WaveformBars({ peaks, bars }: { readonly peaks: readonly number[]; readonly bars?: number }) {
  const path = useMemo(() => waveBars(peaks, bars).map((bar) => `M${bar.x} ${bar.top}v${bar.length}`).join(''), [peaks, bars]);
  return (
    <svg className="waveform-bars" viewBox="0 0 256 36" preserveAspectRatio="none" aria-hidden="true">
      <path d={path} stroke="currentColor" fill="none" vectorEffect="non-scaling-stroke" strokeWidth={bars === undefined ? 1.2 : 2} strokeLinecap={bars === undefined ? undefined : 'round'} />
    </svg>
  );
}

const GLYPHS: Readonly<Record<string, readonly number[]>> = {
  '0': [14, 17, 19, 21, 25, 17, 14],
  '1': [4, 12, 4, 4, 4, 4, 14],
  '2': [14, 17, 1, 2, 4, 8, 31],
  '3': [30, 1, 1, 14, 1, 1, 30],
  '4': [2, 6, 10, 18, 31, 2, 2],
  '5': [31, 16, 16, 30, 1, 17, 14],
  '6': [6, 8, 16, 30, 17, 17, 14],
  '7': [31, 1, 2, 4, 8, 8, 8],
  '8': [14, 17, 17, 14, 17, 17, 14],
  '9': [14, 17, 17, 15, 1, 2, 12],
  ':': [0, 0, 4, 0, 4, 0, 0],
};
const PIXEL = 0.67;

/** The lit squares of a clock text and its width in glyph units. */
export function pixelClockLayout(text: string): { squares: { x: number; y: number }[]; width: number } {
  const squares: { x: number; y: number }[] = [];
  let x = 0;
  for (const character of text) {
    const rows = GLYPHS[character];
    if (rows === undefined) continue;
    rows.forEach((row, line) => {
      for (let column = 0; column < 5; column += 1) if ((row >> (4 - column)) & 1) squares.push({ x: x + column, y: line });
    });
    x += character === ':' ? 4 : 6;
  }
  return { squares, width: x - 1 };
}

export function PixelClock({ seconds, label }: { readonly seconds: number; readonly label: string }) {
  const text = formatTime(seconds);
  const { squares, width } = pixelClockLayout(text);
  return (
    <span className="pixel-clock" role="timer" aria-label={label} aria-live="off">
      <svg viewBox={`0 0 ${width} 6.8`} width={width * 3.4} height={23} aria-hidden="true">
        {squares.map((square) => (
          <rect key={`${square.x}-${square.y}`} x={square.x} y={square.y} width={PIXEL} height={PIXEL} />
        ))}
      </svg>
      <span className="visually-hidden">{text}</span>
    </span>
  );
}

const JOG_STEP_SECONDS = 0.25;
const JOG_SHIFT_SECONDS = 1;
const JOG_STEP_ANGLE = Math.PI / 15;
const ROTOR_DEGREES_PER_SECOND = 48;

/** An angle change brought into [−π, π), so a drag across the ±π seam is not a full turn. */
export function wrapAngle(delta: number): number {
  return ((((delta + Math.PI) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)) - Math.PI;
}

/** Whole jog steps in a carried angle, and the carry left. */
export function jogSteps(carry: number): { steps: number; carry: number } {
  const steps = Math.trunc(carry / JOG_STEP_ANGLE);
  return { steps, carry: carry - steps * JOG_STEP_ANGLE };
}

export function JogWheel({ disabled = false, move }: { readonly disabled?: boolean; readonly move: (seconds: number) => void }) {
  const [turned, setTurned] = useState(0);
  const drag = useRef<{ angle: number; carry: number } | undefined>(undefined);
  const moveBy = (seconds: number) => {
    setTurned((value) => value + seconds);
    move(seconds);
  };
  const angleOf = (event: PointerEvent<HTMLButtonElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return Math.atan2(event.clientY - (box.top + box.height / 2), event.clientX - (box.left + box.width / 2));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = event.shiftKey ? JOG_SHIFT_SECONDS : JOG_STEP_SECONDS;
    if (event.key === 'ArrowRight') moveBy(step);
    else if (event.key === 'ArrowLeft') moveBy(-step);
    else return;
    event.preventDefault();
  };
  const onPointerDown = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || disabled) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { angle: angleOf(event), carry: 0 };
  };
  const onPointerMove = (event: PointerEvent<HTMLButtonElement>) => {
    const current = drag.current;
    if (current === undefined) return;
    const angle = angleOf(event);
    const taken = jogSteps(current.carry + wrapAngle(angle - current.angle));
    drag.current = { angle, carry: taken.carry };
    if (taken.steps !== 0) moveBy(taken.steps * (event.shiftKey ? JOG_SHIFT_SECONDS : JOG_STEP_SECONDS));
  };
  const endDrag = () => {
    drag.current = undefined;
  };
  return (
    <button
      type="button"
      className="audio-jog"
      aria-label="Jog seek"
      title="Jog seek · drag or use left and right arrows"
      disabled={disabled}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onLostPointerCapture={endDrag}
    >
      <span className="audio-jog-rotor" style={{ transform: `rotate(${turned * ROTOR_DEGREES_PER_SECOND}deg)` }} aria-hidden="true" />
      Jog
    </button>
  );
}

export type { WaveformData, WaveformResult };

/** Requests the waveform of a recording (a track of it when given) while enabled. */
export type WaveformHook = (hash: string, enabled: boolean, track?: number, mime?: string) => WaveformResult | undefined;

export const waveformData = (result: WaveformResult | undefined): WaveformData | undefined =>
  result !== undefined && 'data' in result ? result.data : undefined;

export const clampTime = (seconds: number, low: number, high: number): number => Math.min(high, Math.max(low, seconds));

/** The played share of [low, high] as a CSS percentage. */
export function playedPercent(position: number, low: number, high: number): string {
  const span = high - low;
  const share = span > 0 ? clampTime((position - low) / span, 0, 1) : 0;
  return `${Math.round(share * 10000) / 100}%`;
}

const percentOf = (seconds: number, duration: number) => `${duration > 0 ? clampTime(seconds / duration, 0, 1) * 100 : 0}%`;

export interface WaveStripProps {
  readonly className?: string;
  readonly peaks: readonly number[];
  readonly bars?: number;
  readonly duration: number;
  readonly position: number;
  /** The part the seek input covers: an excerpt, else the whole recording. */
  readonly low: number;
  readonly high: number;
  readonly loopRegion?: readonly [number, number];
  readonly playhead?: boolean;
  readonly seekLabel: string;
  readonly disabled?: boolean;
  readonly onSeek: (seconds: number) => void;
}

export const SEEK_STEP = 0.05;

/**
 * The waveform twice, the top copy clipped to the played share, under an
 * invisible range input that does the seeking.
 */
export function WaveStrip({ className = 'wave-strip', peaks, bars, duration, position, low, high, loopRegion, playhead = false, seekLabel, disabled = false, onSeek }: WaveStripProps) {
  const played = playedPercent(position, 0, duration);
  return (
    <div className={peaks.length === 0 ? `${className} wave-flat` : className} style={{ '--played': played } as CSSProperties}>
      {loopRegion === undefined ? null : (
        <span className="wave-loop" style={{ left: percentOf(loopRegion[0], duration), width: `calc(${percentOf(loopRegion[1], duration)} - ${percentOf(loopRegion[0], duration)})` }} />
      )}
      <WaveformBars peaks={peaks} {...(bars === undefined ? {} : { bars })} />
      <span className="wave-played">
        <WaveformBars peaks={peaks} {...(bars === undefined ? {} : { bars })} />
      </span>
      {playhead ? <span className="wave-playhead" style={{ left: played }} /> : null}
      <input
        type="range"
        aria-label={seekLabel}
        aria-valuetext={`${formatTime(position)} of ${durationText(duration)}`}
        min={low}
        max={high}
        step={SEEK_STEP}
        value={clampTime(position, low, high)}
        disabled={disabled}
        onChange={(event) => onSeek(Number(event.target.value))}
      />
    </div>
  );
}

export function SpeedSelect({ rate, disabled = false, onRate }: { readonly rate: number; readonly disabled?: boolean; readonly onRate: (rate: number) => void }) {
  return (
    <select className="playback-speed" aria-label="Playback speed" value={String(rate)} disabled={disabled} onChange={(event) => onRate(Number(event.target.value))}>
      {rateOptions.map((option) => (
        <option key={option} value={String(option)}>
          {rateLabel(option)}
        </option>
      ))}
    </select>
  );
}

/** The element's volume; the slider keeps its own value so dragging stays smooth between session notices. */
export function VolumeInput({ session }: { readonly session: MediaSession }) {
  const [volume, setVolume] = useState(() => session.getVolume());
  return (
    <input
      type="range"
      aria-label="Playback volume"
      min={0}
      max={1}
      step={0.05}
      value={volume}
      onChange={(event) => {
        const next = Number(event.target.value);
        setVolume(next);
        session.setVolume(next);
      }}
    />
  );
}
