// The live miniature of a board, on the overview's tiles and, smaller, on a
// nested-board card. Every position is a percentage of the box, so one
// drawing serves every size the box is given.

import { ExternalLink, LayoutDashboard } from 'lucide-react';
import type { CSSProperties } from 'react';
import { kDefaultSurfaceCamera, surfaceCssVariables, surfaceStyle } from '../../../board/appearance';
import { boardHasContent, boardThumbnail, type PercentBox, type ThumbnailCard } from '../../../board/overview';
import type { Id, WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';
import { LazyCardImage } from '../../../media/CardImage';
import './overview.css';

/** Gives the address of a picture for an image material, such as a stored original's URL. */
export type ImageFunction = (material: Material) => string | undefined;

const COVER_ICON_SIZE_PX = 14;

function boxStyle(box: PercentBox): CSSProperties {
  return { left: `${box.left}%`, top: `${box.top}%`, width: `${box.width}%`, height: `${box.height}%` };
}

/** The picture through the page's own image function, or else as the card draws it. */
function ThumbnailPicture({ material, image }: { readonly material: Material; readonly image: ImageFunction | undefined }) {
  if (image === undefined) return <LazyCardImage object={material} decorative />;
  const source = image(material) ?? material.image;
  return source === undefined ? null : <img src={source} alt="" />;
}

function ThumbnailMaterial({ card, image }: { readonly card: ThumbnailCard; readonly image: ImageFunction | undefined }) {
  const style: CSSProperties = {
    ...boxStyle(card),
    transform: card.rotation === 0 ? undefined : `rotate(${card.rotation}deg)`,
    backgroundColor: card.color,
  };
  return (
    <span
      className="board-tile-material"
      data-kind={card.kind}
      data-tone={card.tone}
      data-title={card.titleCard ? '' : undefined}
      style={style}
    >
      {card.image === undefined ? null : <ThumbnailPicture material={card.image} image={image} />}
      {card.title === undefined ? null : <span className="board-tile-material-title">{card.title}</span>}
    </span>
  );
}

export interface BoardThumbnailProps {
  readonly document: WorkspaceDocument;
  readonly boardId: Id;
  readonly image?: ImageFunction;
  readonly miniature?: boolean;
}

export function BoardThumbnail({ document, boardId, image, miniature = false }: BoardThumbnailProps) {
  const scene = boardThumbnail(document, boardId, miniature);
  const surface =
    scene.appearance === undefined
      ? undefined
      : (surfaceCssVariables(surfaceStyle(scene.appearance, kDefaultSurfaceCamera, false)) as CSSProperties);
  return (
    <span className="board-tile-thumbnail" data-dark-surface={scene.dark ? '' : undefined} aria-hidden="true">
      {surface === undefined ? null : <span className="board-tile-surface" style={surface} />}
      {scene.sections.map((section) => (
        <span key={section.id} className="board-tile-section" style={boxStyle(section)} />
      ))}
      {scene.lines.map((line) => (
        <span
          key={line.id}
          className="board-tile-line"
          style={{ left: `${line.left}%`, top: `${line.top}%`, width: `${line.length}%`, transform: `rotate(${line.angle}deg)` }}
        />
      ))}
      {scene.cards.map((card) => (
        <ThumbnailMaterial key={card.id} card={card} image={image} />
      ))}
    </span>
  );
}

/** The face of a nested-board card: the board's miniature, or an empty-board sign, with an "open" mark. */
export function BoardCover({
  document,
  boardId,
  image,
}: {
  readonly document: WorkspaceDocument;
  readonly boardId: Id;
  readonly image?: ImageFunction;
}) {
  return (
    <span className="board-cover">
      {boardHasContent(document, boardId) ? (
        <BoardThumbnail document={document} boardId={boardId} image={image} miniature />
      ) : (
        <LayoutDashboard className="board-cover-empty" size={COVER_ICON_SIZE_PX * 2} aria-hidden="true" />
      )}
      <ExternalLink className="board-cover-open" size={COVER_ICON_SIZE_PX} aria-hidden="true" />
    </span>
  );
}
