// The picture of an image material wherever a card of it is drawn: on the
// board, in the overview, in board miniatures and in the stack tray. A board
// may hold hundreds of pictures, so a stored one is read only once its card
// comes near the visible part of the canvas.

import { useEffect, useRef, useState, type RefObject } from 'react';
import type { Material } from '../model/material';
import { isDesktopShell } from '../shell/bridge';
import { useStoredImage } from './storedImage';

/** How near the visible area a card comes before its picture is read. */
export const CARD_IMAGE_NEAR_VIEW_PX = 140;
/** The canvas, whose box clips the cards; elsewhere the window does. */
const CLIPPING_CANVAS = '.engine';

/** What a picture shows, for those who cannot see it. */
export function imageAltText(material: Pick<Material, 'altText' | 'body' | 'title'>): string {
  return material.altText || material.body || material.title;
}

export interface ImageWithFallbackProps {
  readonly src: string;
  /** Shown instead, once, when `src` cannot be drawn. */
  readonly fallback?: string;
  readonly alt: string;
  readonly className?: string;
}

export function ImageWithFallback({ src, fallback, alt, className }: ImageWithFallbackProps) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src, fallback]);
  const shown = failed && fallback !== undefined && fallback !== src ? fallback : src;
  return (
    <img
      className={className}
      src={shown}
      alt={alt}
      loading="lazy"
      draggable={false}
      onError={() => setFailed(true)}
    />
  );
}

/** Becomes true, for good, once the element comes near the visible area. */
function useNearView(watching: boolean): { readonly ref: RefObject<HTMLSpanElement | null>; readonly near: boolean } {
  const ref = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (!watching || near || element === null) return undefined;
    if (typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return undefined;
    }
    const root = element.closest(CLIPPING_CANVAS);
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        observer.disconnect();
        setNear(true);
      },
      { root, rootMargin: `${CARD_IMAGE_NEAR_VIEW_PX}px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [watching, near]);
  return { ref, near };
}

function Placeholder({ spanRef, className }: { readonly spanRef?: RefObject<HTMLSpanElement | null>; readonly className?: string }) {
  return <span ref={spanRef} className={['photo-placeholder', className].filter(Boolean).join(' ')} aria-hidden="true" />;
}

export interface LazyCardImageProps {
  readonly object: Material;
  /** Beside a title that says it all, the picture says nothing more. */
  readonly decorative: boolean;
  readonly className?: string;
}

/**
 * A stored picture's poster, else its original, else the picture kept in the
 * document; a placeholder until the card is near enough to read it, and while
 * there is nothing to show.
 */
export function LazyCardImage({ object, decorative, className }: LazyCardImageProps) {
  const stored = isDesktopShell() && object.mediaHash !== undefined;
  const { ref, near } = useNearView(stored);
  const reading = stored && near;
  const image = useStoredImage(reading ? object.mediaHash : undefined, reading ? object.posterHash : undefined);
  if (stored && !near) return <Placeholder spanRef={ref} className={className} />;
  const src = image?.src ?? object.image;
  if (src === undefined) return <Placeholder className={className} />;
  return <ImageWithFallback src={src} fallback={object.image} alt={decorative ? '' : imageAltText(object)} className={className} />;
}

/** The picture of an image card on the board. */
export function CardImage({ material }: { readonly material: Material }) {
  return <LazyCardImage object={material} decorative={false} className="card-image" />;
}
