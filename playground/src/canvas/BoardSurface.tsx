// The board's surface: its colour and texture, painted behind the cards and
// moved with the camera so that the texture stays fixed to the board.

import type { CSSProperties } from 'react';
import { kDefaultSurfaceCamera, paintedTexture, surfaceCssVariables, surfaceStyle } from '../board/appearance';
import type { BoardAppearance, BoardView } from '../model/document';
import './surface.css';

export interface BoardSurfaceProps {
  readonly appearance: BoardAppearance;
  readonly camera?: BoardView;
  readonly lab?: boolean;
}

export function BoardSurface({ appearance, camera = kDefaultSurfaceCamera, lab = false }: BoardSurfaceProps) {
  const style = surfaceCssVariables(surfaceStyle(appearance, camera, lab)) as CSSProperties;
  return (
    <span
      className="board-surface-fill"
      aria-hidden="true"
      data-texture={paintedTexture(appearance.texture, lab)}
      style={style}
    />
  );
}
