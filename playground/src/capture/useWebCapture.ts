// The workspace window's side of link previews and article capture: one
// preview flow for the window's lifetime, fed by new links and by the source
// reader, and the reader's article download.

import { useRef } from 'react';
import { ownMember, newId, type Id, type WorkspaceDocument } from '../model/document';
import { isInTrash } from '../model/commandRecords';
import type { Material } from '../model/material';
import type { LinkPreviewCommand } from '../model/materialCommands';
import type { SourceRevisionCommand } from '../model/sourceCommands';
import { LINK_PREVIEWS_KEY, readSwitchPreference } from '../shell/settings/workspacePreferences';
import { captureArticle as downloadArticle, fetchLinkPreview } from '../shell/workspaceCalls';
import { captureArticleIntoSource } from './articleCapture';
import { LinkPreviewFlow } from './linkPreviews';

export interface WebCaptureWindow {
  readonly desktop: boolean;
  /**
   * The "Automatic link previews" switch as the window shows it. Storage may
   * refuse to keep the user's "no", so the stored "yes" alone never lets a
   * preview run.
   */
  readonly automaticPreviews: boolean;
  readonly document: () => WorkspaceDocument;
  /** Stores a preview without an undo step. */
  readonly applyWithoutUndo: (command: LinkPreviewCommand) => void;
  /** Commits an undoable edit; true when the document changed. */
  readonly commitChanged: (command: SourceRevisionCommand) => boolean;
  /** Runs native work the close protocol waits for. */
  readonly trackNativeCall: <Result>(task: () => Promise<Result>) => Promise<Result>;
}

export interface WebCapture {
  /** A new material's automatic preview, when the user allows them. */
  readonly queueLinkPreview: (materialId: Id) => void;
  /** The reader's "Fetch preview"; rejects with the failure to show. */
  readonly requestLinkPreview: (materialId: Id) => Promise<void>;
  /** The reader's article download; answers the new version, rejects with the failure to show. */
  readonly captureArticle: (materialId: Id) => Promise<Id | undefined>;
}

function liveMaterialOf(document: WorkspaceDocument, id: Id): Material | undefined {
  const material = ownMember(document.objects, id);
  return material === undefined || isInTrash(document, id) ? undefined : material;
}

export function useWebCapture(host: WebCaptureWindow): WebCapture {
  const windowRef = useRef(host);
  windowRef.current = host;
  const live = (id: Id) => liveMaterialOf(windowRef.current.document(), id);
  const flowRef = useRef<LinkPreviewFlow | undefined>(undefined);
  flowRef.current ??= new LinkPreviewFlow({
    desktop: () => windowRef.current.desktop,
    liveMaterial: live,
    automaticPreviews: () => windowRef.current.automaticPreviews && readSwitchPreference(LINK_PREVIEWS_KEY),
    offline: () => typeof navigator !== 'undefined' && !navigator.onLine,
    fetchPreview: fetchLinkPreview,
    applyPreview: (command) => windowRef.current.applyWithoutUndo(command),
  });
  const flow = flowRef.current;
  return {
    queueLinkPreview: (materialId) => {
      const material = live(materialId);
      if (material !== undefined) void flow.queueAutomatic(material);
    },
    requestLinkPreview: async (materialId) => {
      const material = live(materialId);
      if (material !== undefined) await flow.request(material, false);
    },
    captureArticle: async (materialId) => {
      const material = live(materialId);
      if (material === undefined) return undefined;
      return windowRef.current.trackNativeCall(() =>
        captureArticleIntoSource(
          {
            liveMaterial: live,
            captureArticle: downloadArticle,
            applyRevision: (command) => windowRef.current.commitChanged(command),
            newId,
            now: () => new Date().toISOString(),
          },
          material,
        ),
      );
    },
  };
}
