// The drawing pieces that transports share: time texts, the waveform bars,
// the pixel-digit clock and the Jog seek control.

import { useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';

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
