// What a web source's card shows of its link preview.

import type { Material } from '../model/material';
import { useStoredImage } from '../media/storedImage';
import './webSources.css';

export const PREVIEW_UNAVAILABLE_ON_CARD = 'Preview unavailable';

/** The stored preview image, the site and the description, or why there is none. */
export function LinkPreviewView({ material }: { readonly material: Material }) {
  const preview = material.linkPreview;
  const image = useStoredImage(undefined, preview?.status === 'ready' ? material.previewHash : undefined);
  if (preview === undefined) return null;
  if (preview.status === 'unavailable') {
    return (
      <div className="link-preview">
        <span className="link-unavailable">{PREVIEW_UNAVAILABLE_ON_CARD}</span>
      </div>
    );
  }
  return (
    <div className="link-preview">
      {image?.src === undefined ? null : <img className="link-image" src={image.src} alt="" />}
      {preview.site === undefined ? null : <span className="link-site">{preview.site}</span>}
      {preview.description === undefined ? null : <span className="link-description">{preview.description}</span>}
    </div>
  );
}
