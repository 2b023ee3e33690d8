// The surface, texture and intensity choices of a board appearance. Every
// choice is sent whole through `onChange`; while the intensity slider is
// dragged its value is only previewed, and the last one is sent when the drag
// ends.

import { useRef, useState, type CSSProperties } from 'react';
import { BOARD_SURFACES, type BoardAppearance } from '../../model/document';
import {
  appearanceChoice,
  intensityFill,
  intensityFromPercent,
  intensityPercent,
  intensityPercentText,
  intensityValueText,
  kAppearanceTexts,
  kIdleIntensityGesture,
  kIntensitySliderMaxPercent,
  kIntensitySliderMinPercent,
  kIntensitySliderStepPercent,
  kSurfaces,
  kTextureTileCamera,
  kTextureTileIntensity,
  offeredTextures,
  stepIntensityGesture,
  surfaceCssVariables,
  surfaceStyle,
  textureOptionLabel,
  type IntensityEvent,
} from '../../board/appearance';

export interface AppearanceControlsProps {
  readonly value: BoardAppearance;
  readonly lab: boolean;
  /** False when the value is only a stand-in: nothing is marked chosen. */
  readonly selected?: boolean;
  readonly onChange: (appearance: BoardAppearance) => void;
  /** The intensity being dragged, or undefined when the preview ends. */
  readonly onPreview?: (appearance: BoardAppearance | undefined) => void;
}

const CHECK_MARK = '✓';

export function AppearanceControls({ value, lab, selected = true, onChange, onPreview }: AppearanceControlsProps) {
  const choice = appearanceChoice(value, lab, selected);
  const [gesture, setGesture] = useState(kIdleIntensityGesture);
  const draggingRef = useRef(false);
  const gestureRef = useRef(gesture);
  const percent = gesture.previewPercent ?? intensityPercent(value.intensity);

  const stepIntensity = (event: IntensityEvent) => {
    const step = stepIntensityGesture(gestureRef.current, event);
    gestureRef.current = step.gesture;
    setGesture(step.gesture);
    const preview = step.gesture.previewPercent;
    onPreview?.(preview === undefined ? undefined : { ...value, intensity: intensityFromPercent(preview) });
    if (step.commit !== undefined) onChange({ ...value, intensity: step.commit });
  };
  const endDrag = (kind: 'release' | 'cancel') => {
    if (!draggingRef.current) return;
    draggingRef.current = false;
    stepIntensity({ kind });
  };

  return (
    <div className="appearance-controls">
      <fieldset className="appearance-surfaces">
        <legend>{kAppearanceTexts.surface}</legend>
        {BOARD_SURFACES.map((surface) => {
          const look = kSurfaces[surface];
          const chosen = choice.surface === surface;
          return (
            <label key={surface} className="appearance-option" data-chosen={chosen || undefined}>
              <input
                type="radio"
                name="appearance-surface"
                value={surface}
                checked={chosen}
                onChange={() => onChange({ ...value, surface })}
              />
              <span className="appearance-chip" aria-hidden="true" style={{ backgroundColor: look.color, color: look.ink }}>
                {chosen ? CHECK_MARK : null}
              </span>
              <span>{look.label}</span>
            </label>
          );
        })}
      </fieldset>
      <fieldset className="appearance-textures">
        <legend>{kAppearanceTexts.texture}</legend>
        {offeredTextures(lab).map((texture) => {
          const chosen = choice.texture === texture;
          const tile = surfaceStyle({ ...value, texture, intensity: kTextureTileIntensity }, kTextureTileCamera, lab);
          return (
            <label key={texture} className="appearance-option appearance-texture" data-chosen={chosen || undefined}>
              <input
                type="radio"
                name="appearance-texture"
                value={texture}
                checked={chosen}
                onChange={() => onChange({ ...value, texture })}
              />
              <span
                className="board-surface-fill appearance-texture-tile"
                aria-hidden="true"
                data-texture={texture}
                style={surfaceCssVariables(tile) as CSSProperties}
              />
              <span>{textureOptionLabel(texture)}</span>
              {chosen ? <span aria-hidden="true">{CHECK_MARK}</span> : null}
            </label>
          );
        })}
      </fieldset>
      {choice.intensity ? (
        <label className="appearance-intensity">
          <span>{kAppearanceTexts.intensity}</span>
          <span className="appearance-intensity-value">{intensityPercentText(percent)}</span>
          <input
            type="range"
            min={kIntensitySliderMinPercent}
            max={kIntensitySliderMaxPercent}
            step={kIntensitySliderStepPercent}
            value={percent}
            aria-label={kAppearanceTexts.intensity}
            aria-valuetext={intensityValueText(percent)}
            style={{ '--appearance-intensity-fill': String(intensityFill(percent)) } as CSSProperties}
            onPointerDown={() => {
              draggingRef.current = true;
            }}
            onPointerUp={() => endDrag('release')}
            onPointerCancel={() => endDrag('cancel')}
            onBlur={() => endDrag('release')}
            onChange={(event) => {
              const next = Number(event.target.value);
              stepIntensity(draggingRef.current ? { kind: 'drag', percent: next } : { kind: 'key', percent: next });
            }}
          />
        </label>
      ) : null}
    </div>
  );
}
