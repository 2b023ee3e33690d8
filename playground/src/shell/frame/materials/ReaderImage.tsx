// What the reader shows of a picture: the original from the media library at
// full size (never the card's smaller poster), where it came from, its
// alternative text to edit, and the credit line of a credited photograph.

import type { ReactElement, ReactNode } from 'react';
import type { Credit, ImageOrigin, Material } from '../../../model/material';
import { ImageWithFallback, imageAltText } from '../../../media/CardImage';
import { useStoredImage } from '../../../media/storedImage';
import { licenseAddress } from '../../../store/demoBoard';
import type { TextEditing } from './textEditing';

export const ORIGINAL_IMAGE_UNAVAILABLE = 'The original image is unavailable on this computer.';
const ORIGIN_PARTS_SEPARATOR = ' · ';

function OutLink({ href, children }: { readonly href: string; readonly children: string }) {
  return (
    <a href={href} target="_blank" rel="noreferrer">
      {children}
    </a>
  );
}

function joined(parts: readonly (ReactElement | string | null)[]): ReactNode[] {
  return parts
    .filter((part) => part !== null)
    .flatMap((part, index) => (index === 0 ? [part] : [ORIGIN_PARTS_SEPARATOR, part]));
}

/** The attribution and the links to the page and the picture it was taken from. */
function ImageOriginLine({ origin }: { readonly origin: ImageOrigin | undefined }) {
  if (origin === undefined) return null;
  const parts = joined([
    origin.attribution ?? null,
    origin.pageUrl === undefined ? null : <OutLink key="page" href={origin.pageUrl}>Source page</OutLink>,
    origin.imageUrl === undefined ? null : <OutLink key="image" href={origin.imageUrl}>Image URL</OutLink>,
  ]);
  return parts.length === 0 ? null : <p className="image-origin">{parts}</p>;
}

export function ReaderImage({ material, editing }: { readonly material: Material; readonly editing: TextEditing }) {
  const stored = useStoredImage(material.mediaHash);
  const src = stored?.src ?? material.image;
  const missing = stored?.missing === true && material.image === undefined;
  return (
    <figure className="reader-image">
      {src === undefined ? null : <ImageWithFallback src={src} fallback={material.image} alt={imageAltText(material)} />}
      {missing ? <p className="reader-image-missing">{ORIGINAL_IMAGE_UNAVAILABLE}</p> : null}
      <ImageOriginLine origin={material.origin} />
      <label className="reader-alt-text">
        Alt text
        <input
          placeholder="Describe what the image shows"
          value={material.altText ?? ''}
          onFocus={() => editing.beginText(material.id)}
          onChange={(event) => editing.draftText(material.id, { altText: event.target.value })}
          onBlur={editing.endText}
        />
      </label>
    </figure>
  );
}

/** "Photograph by" the author, linked to the photograph's page, and its licence. */
export function CreditLine({ credit }: { readonly credit: Credit | undefined }) {
  if (credit === undefined) return null;
  const licensePage = licenseAddress(credit.license);
  return (
    <p className="photo-credit-line">
      Photograph by <OutLink href={credit.source}>{credit.author}</OutLink>
      {ORIGIN_PARTS_SEPARATOR}
      {licensePage === undefined ? credit.license : <OutLink href={licensePage}>{credit.license}</OutLink>}
    </p>
  );
}
