// What the material views of the workspace window are handed, without React:
// the material shown, the props the source reader and the voice-note view
// share, where PDF passages and media quotes land on the board shown, and the
// article capture that replaces the version the reader shows.

import type { ReactNode } from 'react';
import { boardOf, newId, ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import type { MediaPlacement } from '../materials/mediaHighlights';
import { isTrashed } from '../materials/materialOpening';
import { shownMaterialId, type MaterialView } from '../materials/materialViews';
import type { MediaPlayerState } from '../materials/mediaPlayerState';
import type { PdfExtraction } from '../materials/PdfReaderPane';
import { extractDestination, pdfExtractCommand, type ExtractDestination } from '../materials/pdfExtract';
import { PIN_UPDATED } from '../materials/sourcePin';
import type { SourceReaderState } from '../materials/sourceReaderState';
import type { FrameNotices } from './frameNotices';
import type { MaterialNavigation } from './materialNavigation';
import type { ScreenController } from './screenController';
import type { WindowExports } from './windowExports';
import type { WorkspaceController } from './workspaceController';

export interface ViewingParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly notices: FrameNotices;
  readonly exports: Pick<WindowExports, 'exportTranscript'>;
}

export interface ViewingPage {
  readonly desktop: boolean;
  windowSize(): { readonly width: number; readonly height: number };
  /** The cards selected on the board shown. */
  selection(): readonly Id[];
}

/** The props the source reader and the voice-note view both take for the source shown. */
export interface SourceViewProps {
  readonly document: WorkspaceDocument;
  readonly state: SourceReaderState;
  readonly onBackToMaterial?: () => void;
  readonly onOptions: () => void;
  readonly onClose: () => void;
  readonly linked: ReactNode;
  readonly exportTranscript: (filename: string, text: string) => Promise<boolean>;
  readonly onCommand: (command: Command) => boolean;
  readonly onVersion: (revision: Id) => void;
  readonly onOpenPlayer?: (player: MediaPlayerState) => void;
}

/** The material a material view shows, unless it went to the Trash. */
export function viewedMaterial(document: WorkspaceDocument, view: MaterialView | undefined): Material | undefined {
  const id = shownMaterialId(view);
  return id === undefined || isTrashed(document, id) ? undefined : ownMember(document.objects, id);
}

export class MaterialViewing {
  /** Where the media views put quotes and highlights. */
  readonly mediaPlacement: MediaPlacement;

  constructor(
    private readonly parts: ViewingParts,
    private readonly page: ViewingPage,
  ) {
    const { workspace, notices } = parts;
    this.mediaPlacement = {
      document: () => workspace.document,
      commit: (command, boardId) => {
        const before = workspace.document;
        workspace.commitCommand(command, boardId);
        return workspace.document !== before;
      },
      destinationFor: (sourceId) => this.destination(sourceId),
      announce: notices.announce,
      newId,
    };
  }

  /** Where a passage of `sourceId` lands: the board shown, if any, as the window sees it now. */
  destination(sourceId: Id): ExtractDestination | undefined {
    const { workspace, views } = this.parts;
    if (views.shown.kind !== 'board' || boardOf(workspace.document) === undefined) return undefined;
    return extractDestination(workspace.document, sourceId, {
      camera: views.camera.get(),
      window: this.page.windowSize(),
      selection: this.page.selection(),
    });
  }

  /** The PDF reader's quotation cards, placed where `destination` says when the passage is taken. */
  pdfExtraction(sourceId: Id): PdfExtraction {
    const { workspace, notices } = this.parts;
    return {
      destination: this.destination(sourceId)?.name,
      onExtract: (revision, selector, text) => {
        const destination = this.destination(sourceId);
        if (destination === undefined) return false;
        const command = pdfExtractCommand(revision, selector, text, destination);
        workspace.commitCommand(command, destination.boardId);
        const placed = ownMember(workspace.document.objects, command.object.id) !== undefined;
        if (placed) notices.announce(`Added to ${destination.name}`);
        return placed;
      },
    };
  }

  /** "Back to material" while the views left by following links can be gone back through. */
  backToMaterial(): { readonly onBackToMaterial?: () => void } {
    const { views, materials } = this.parts;
    return views.references.length > 0 ? { onBackToMaterial: () => materials.goBackToMaterial() } : {};
  }

  /** The material's options, once the text being written is kept. */
  showOptions(): void {
    const { workspace, views } = this.parts;
    workspace.endText();
    const viewedId = shownMaterialId(views.materialView);
    if (viewedId !== undefined) views.setDialog({ materialOptions: viewedId });
  }

  /** An excerpt's pin moved in the source: back to the excerpt, saying so. */
  pinMovedBack(): void {
    this.parts.materials.goBackToMaterial();
    this.parts.notices.announce(PIN_UPDATED);
  }

  sourceViewProps(document: WorkspaceDocument, state: SourceReaderState, linked: ReactNode): SourceViewProps {
    const { workspace, views, materials, exports } = this.parts;
    return {
      document,
      state,
      ...this.backToMaterial(),
      onOptions: () => this.showOptions(),
      onClose: () => materials.closeMaterialView(),
      linked,
      exportTranscript: (filename, text) => exports.exportTranscript(filename, text),
      onCommand: (command) => workspace.commitChanged(command),
      onVersion: (revision) => views.setMaterialView({ kind: 'source', state: { id: state.id, revision } }),
      ...(this.page.desktop ? { onOpenPlayer: (player: MediaPlayerState) => materials.openMediaPlayer(player) } : {}),
    };
  }

  /** The article behind a source's link as its new version, shown when the reader still shows that source. */
  async captureIntoReader(materialId: Id, captureArticle: (materialId: Id) => Promise<Id | undefined>): Promise<void> {
    const revision = await captureArticle(materialId);
    const { views } = this.parts;
    const view = views.materialView;
    if (revision !== undefined && view?.kind === 'source' && view.state.id === materialId) {
      views.setMaterialView({ kind: 'source', state: { id: materialId, revision } });
    }
  }
}
