// The source reader's parts for a web reference: its preview, fetching a
// preview on request, and downloading the article behind the link. The
// reader only asks; the workspace window calls the program and writes the
// result into the document.

import { useEffect, useRef, useState } from 'react';
import type { Material } from '../model/material';
import { failureText } from '../shell/bridge';
import { useStoredImage } from '../media/storedImage';
import './webSources.css';

const PREVIEW_HINT = 'Contacts the linked website for a preview';
const PREVIEW_UNAVAILABLE = 'Preview unavailable. The link is saved.';

/** A source with an address, shown for itself rather than at a pinned passage. */
export function isWebReference(material: Material, hasTarget: boolean): boolean {
  return material.kind === 'source' && material.url !== undefined && !hasTarget;
}

/** Resolves false after the component went, so late answers change nothing. */
function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

export function BookmarkPreview({ material }: { readonly material: Material }) {
  const image = useStoredImage(undefined, material.previewHash);
  const preview = material.linkPreview;
  if (preview?.status !== 'ready') return null;
  return (
    <div className="bookmark-preview">
      {image?.src === undefined ? null : <img src={image.src} alt="" />}
      {preview.site === undefined ? null : <span className="bookmark-site">{preview.site}</span>}
      {preview.description === undefined ? null : <p className="bookmark-description">{preview.description}</p>}
    </div>
  );
}

export interface LinkPreviewControlsProps {
  readonly material: Material;
  /** Rejects with the failure the reader shows. */
  readonly onLinkPreview: () => Promise<void>;
}

/** "Fetch preview" with its error line, for a reference without a ready preview. */
export function LinkPreviewControls({ material, onLinkPreview }: LinkPreviewControlsProps) {
  const mounted = useMounted();
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  const [error, setError] = useState('');
  const ready = material.linkPreview?.status === 'ready';
  const fetchPreview = () => {
    setRunning(true);
    setError('');
    onLinkPreview().then(
      () => {
        if (!mounted.current) return;
        setRunning(false);
        setFailed(false);
      },
      (failure: unknown) => {
        if (!mounted.current) return;
        setRunning(false);
        setFailed(true);
        setError(failureText(failure));
      },
    );
  };
  const unavailable = material.linkPreview?.status === 'unavailable';
  return (
    <>
      {ready ? null : (
        <div className="source-links source-preview-links">
          <button type="button" title={PREVIEW_HINT} disabled={running} onClick={fetchPreview}>
            {running ? 'Fetching preview…' : failed || unavailable ? 'Retry preview' : 'Fetch preview'}
          </button>
        </div>
      )}
      {error !== '' ? (
        <p className="source-preview-error" role="alert">
          {error}
        </p>
      ) : unavailable ? (
        <p className="source-preview-error">{PREVIEW_UNAVAILABLE}</p>
      ) : null}
    </>
  );
}

export interface ArticleButtonProps {
  readonly hasVersion: boolean;
  /** Rejects with the failure the reader shows. */
  readonly onCapture: () => Promise<void>;
}

/** Downloads the article behind the link as a new version. */
export function ArticleButton({ hasVersion, onCapture }: ArticleButtonProps) {
  const mounted = useMounted();
  const [running, setRunning] = useState(false);
  const [message, setMessage] = useState('');
  const capture = () => {
    setRunning(true);
    setMessage('');
    onCapture().then(
      () => mounted.current && setRunning(false),
      (failure: unknown) => {
        if (!mounted.current) return;
        setRunning(false);
        setMessage(failureText(failure));
      },
    );
  };
  return (
    <>
      <button type="button" className="source-article-fetch" disabled={running} onClick={capture}>
        {running ? 'Fetching article…' : hasVersion ? 'Fetch current article' : 'Fetch article'}
      </button>
      {message === '' ? null : (
        <p className="source-message" role="alert">
          {message}
        </p>
      )}
    </>
  );
}
