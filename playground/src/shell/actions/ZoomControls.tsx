// The zoom controls of the board screen: a step out, the zoom as a whole
// percentage, a step in, and fitting the board.

import { Maximize, Minus, Plus } from 'lucide-react';
import { zoomLabel } from '../../board/camera';
import type { CameraSource } from '../../board/cameraStore';
import { useCameraValue } from '../../canvas/useCamera';
import { ToolbarButton } from '../controls';
import './actions.css';

const ICON_SIZE_PX = 16;

export interface ZoomControlsProps {
  readonly camera: CameraSource;
  readonly onZoom: (direction: 'in' | 'out') => void;
  readonly onFit: () => void;
}

// Reads the percentage alone, so that a camera step which leaves it as it was
// redraws nothing, and one which changes it redraws only this text.
function ZoomValue({ camera }: { readonly camera: CameraSource }) {
  return <output className="zoom-controls-value">{useCameraValue(camera, zoomLabel)}</output>;
}

export function ZoomControls({ camera, onZoom, onFit }: ZoomControlsProps) {
  return (
    <div className="zoom-controls floating-surface">
      <ToolbarButton hint="Zoom out" aria-label="Zoom out" onClick={() => onZoom('out')}>
        <Minus size={ICON_SIZE_PX} aria-hidden="true" />
      </ToolbarButton>
      <ZoomValue camera={camera} />
      <ToolbarButton hint="Zoom in" aria-label="Zoom in" onClick={() => onZoom('in')}>
        <Plus size={ICON_SIZE_PX} aria-hidden="true" />
      </ToolbarButton>
      <span className="creation-dock-divider" aria-hidden="true" />
      <ToolbarButton hint="Fit board · F" aria-label="Fit" onClick={onFit}>
        <Maximize size={ICON_SIZE_PX} aria-hidden="true" />
      </ToolbarButton>
    </div>
  );
}
