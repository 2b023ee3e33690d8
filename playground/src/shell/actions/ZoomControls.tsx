// The zoom controls of the board screen: a step out, the zoom as a whole
// percentage, a step in, and fitting the board.

import { Maximize, Minus, Plus } from 'lucide-react';
import { zoomLabel } from '../../board/camera';
import type { BoardView } from '../../model/document';
import { ToolbarButton } from '../controls';
import './actions.css';

const ICON_SIZE_PX = 16;

export interface ZoomControlsProps {
  readonly camera: BoardView;
  readonly onZoom: (direction: 'in' | 'out') => void;
  readonly onFit: () => void;
}

export function ZoomControls({ camera, onZoom, onFit }: ZoomControlsProps) {
  return (
    <div className="zoom-controls floating-surface">
      <ToolbarButton hint="Zoom out" aria-label="Zoom out" onClick={() => onZoom('out')}>
        <Minus size={ICON_SIZE_PX} aria-hidden="true" />
      </ToolbarButton>
      <output className="zoom-controls-value">{zoomLabel(camera)}</output>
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
