// Where opening a material leads, without React: its reader, its source at a
// version or passage, its player, its board, or the Trash; and the way back
// through the views left by following links. While a voice note records, no
// other recording opens: the page holds one player, which the take has
// paused, so the recorder comes back instead; a view already showing the
// material may still change.

import { ownMember, type Id } from '../../../model/document';
import type { Material } from '../../../model/material';
import { voiceRefusesRecording } from '../../../voice/voiceGate';
import { isTrashed, openTarget, VOICE_NOTE_UNSAVED, type OpenMode } from '../materials/materialOpening';
import { LINKED_MATERIAL_UNAVAILABLE, referenceEntryOf, shownMaterialId, type MaterialView } from '../materials/materialViews';
import type { MediaPlayerState } from '../materials/mediaPlayerState';
import { mediaShortcutView, type MediaShortcut } from '../materials/mediaShortcuts';
import { canChangePin } from '../materials/sourcePin';
import type { SourceReaderState } from '../materials/sourceReaderState';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface MaterialNavigationHost {
  readonly desktop: boolean;
  announce(text: string): void;
}

export class MaterialNavigation {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: MaterialNavigationHost,
  ) {}

  /** Whether opening this material would open a second recording. */
  recordingRefused(materialId: Id): boolean {
    const material = ownMember(this.workspace.document.objects, materialId);
    if (material === undefined || (material.kind !== 'audio' && material.kind !== 'video')) return false;
    return shownMaterialId(this.views.materialView) !== materialId && voiceRefusesRecording(materialId);
  }

  openMediaPlayer(player: MediaPlayerState): void {
    if (!this.recordingRefused(player.id)) this.views.setMaterialView({ kind: 'player', state: player });
  }

  openMaterial(materialId: Id, mode: OpenMode = 'open'): void {
    const target = openTarget(this.workspace.document, materialId, { desktop: this.host.desktop, mode });
    const opensRecording = target.kind === 'source' || target.kind === 'player' || target.kind === 'unsavedVoiceNote';
    if (opensRecording && this.recordingRefused(materialId)) return;
    if (target.kind === 'trash') this.views.setDialog({ trashList: true });
    else if (target.kind === 'board') this.views.openBoard(target.boardId, [...this.views.boardTrail, target.boardId]);
    else if (target.kind === 'source') this.views.setMaterialView({ kind: 'source', state: { id: target.materialId } });
    else if (target.kind === 'player') this.openMediaPlayer({ id: target.materialId });
    else if (target.kind === 'reader') this.views.setMaterialView({ kind: 'reader', id: target.materialId, writing: false });
    else if (target.kind === 'unsavedVoiceNote') this.host.announce(VOICE_NOTE_UNSAVED);
  }

  /** Opens a source at a version and passage, as a search result does. */
  openSourceAt(state: SourceReaderState): void {
    if (this.recordingRefused(state.id)) return;
    this.workspace.endText();
    this.views.setMaterialView({ kind: 'source', state });
  }

  /** Closes whichever material view shows, and forgets the way back. */
  closeMaterialView(): void {
    this.workspace.endText();
    this.views.setMaterialView(undefined);
    this.views.setReferences([]);
  }

  private leaveShownView(view: MaterialView | undefined): void {
    if (view !== undefined) this.views.setReferences([...this.views.references, referenceEntryOf(view)]);
  }

  /**
   * Opens a linked material, remembering the view it was opened from. `force`
   * opens an excerpt's source at its pin, and opens the material again even
   * when it shows; `action` is a media card's own shortcut.
   */
  openReference(materialId: Id, force: boolean, action?: MediaShortcut): void {
    const current = this.workspace.document;
    const material = ownMember(current.objects, materialId);
    if (material === undefined || isTrashed(current, materialId)) {
      this.host.announce(LINKED_MATERIAL_UNAVAILABLE);
      if (material !== undefined) this.views.setDialog({ trashList: true });
      return;
    }
    if (action === 'media-options') {
      this.views.setDialog({ materialOptions: materialId });
      return;
    }
    const shownView = this.views.materialView;
    if (!force && action === undefined && shownMaterialId(shownView) === materialId) return;
    const sourceId = material.sourceId;
    const source = sourceId === undefined ? undefined : ownMember(current.objects, sourceId);
    const opensSource = force && action === undefined && source !== undefined && sourceId !== undefined && !isTrashed(current, sourceId);
    if (this.recordingRefused(opensSource && sourceId !== undefined ? sourceId : materialId)) return;
    this.workspace.endText();
    this.leaveShownView(shownView);
    if (action !== undefined) {
      this.views.setMaterialView(mediaShortcutView(materialId, action));
      return;
    }
    if (opensSource && sourceId !== undefined) {
      const state: SourceReaderState = {
        id: sourceId,
        ...(material.evidence === undefined ? {} : { revision: material.evidence.revisionId, target: material.evidence.selector }),
      };
      this.views.setMaterialView({ kind: 'source', state });
      return;
    }
    this.openMaterial(materialId);
  }

  /** Opens the excerpt's source at its pin to choose a new one; the excerpt is the way back. */
  changeSourcePin(excerpt: Material): void {
    const evidence = excerpt.evidence;
    if (evidence === undefined || excerpt.sourceId === undefined || !canChangePin(this.workspace.document, excerpt)) return;
    if (this.recordingRefused(excerpt.sourceId)) return;
    const shownView = this.views.materialView;
    this.workspace.endText();
    this.leaveShownView(shownView);
    this.views.setMaterialView({
      kind: 'source',
      state: { id: excerpt.sourceId, revision: evidence.revisionId, target: evidence.selector, reanchor: excerpt.id },
    });
  }

  /** Returns to the view the last link was followed from, as it was left. */
  goBackToMaterial(): void {
    const entry = this.views.references.at(-1);
    if (entry === undefined || this.recordingRefused(entry.kind === 'source' ? entry.state.id : entry.id)) return;
    this.views.setReferences(this.views.references.slice(0, -1));
    this.workspace.endText();
    if (entry.kind === 'source') {
      this.views.setMaterialView({ kind: 'source', state: entry.state });
      return;
    }
    this.openMaterial(entry.id);
    const reopened = this.views.materialView;
    if (reopened?.kind === 'reader' && reopened.id === entry.id) this.views.setMaterialView({ ...reopened, writing: entry.writing });
  }
}
