// The material view open over the screens, drawn from the controllers: a
// note or document in its reader or writing room, a source or voice note in
// its reader, a recording in its player.

import type { WebCapture } from '../../capture/useWebCapture';
import type { Id, WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import type { MaterialNavigation } from './controller/materialNavigation';
import type { MaterialViewing } from './controller/materialViewing';
import type { ScreenController } from './controller/screenController';
import type { WindowExports } from './controller/windowExports';
import type { WorkspaceController } from './controller/workspaceController';
import { MediaPlacementContext } from './materials/mediaHighlights';
import type { MaterialView } from './materials/materialViews';
import { playerSourceState } from './materials/mediaPlayerState';
import { voiceNoteRevision } from './materials/sourceReaderState';
import { LinkedMaterials, MaterialReader, MediaPlayer, SourceReader, VoiceNoteView, WritingRoom } from './onDemandViews';

export interface MaterialViewLayerProps {
  readonly document: WorkspaceDocument;
  readonly desktop: boolean;
  readonly view: MaterialView | undefined;
  /** The material the view shows, unless it went to the Trash. */
  readonly material: Material | undefined;
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly viewing: MaterialViewing;
  readonly exports: WindowExports;
  readonly webCapture: WebCapture;
  readonly announce: (text: string) => void;
  readonly focusCanvas: () => void;
}

export function MaterialViewLayer(props: MaterialViewLayerProps) {
  const { document, view, material } = props;
  if (material === undefined || view === undefined) return null;
  if (view.kind === 'reader') return <ReaderView {...props} writing={view.writing} material={material} />;
  if (view.kind === 'source') {
    const { viewing, desktop, webCapture, workspace } = props;
    const shared = viewing.sourceViewProps(document, view.state, <Linked {...props} id={material.id} />);
    const editing = textEditing(workspace);
    return (
      <MediaPlacementContext.Provider value={viewing.mediaPlacement}>
        {voiceNoteRevision(document, view.state) !== undefined ? (
          <VoiceNoteView {...shared} editing={editing} />
        ) : (
          <SourceReader
            {...shared}
            {...(desktop ? { onLinkPreview: () => webCapture.requestLinkPreview(material.id) } : {})}
            {...(desktop ? { onCapture: () => viewing.captureIntoReader(material.id, webCapture.captureArticle) } : {})}
            pdfExtraction={viewing.pdfExtraction(material.id)}
            onPinMoved={() => viewing.pinMovedBack()}
          />
        )}
      </MediaPlacementContext.Provider>
    );
  }
  const { viewing, materials, views, workspace, announce } = props;
  return (
    <MediaPlayer
      document={document}
      state={view.state}
      {...viewing.backToMaterial()}
      onOptions={() => viewing.showOptions()}
      onClose={() => materials.closeMaterialView()}
      linked={<Linked {...props} id={material.id} />}
      onCommand={(command) => workspace.commitChanged(command)}
      destination={() => viewing.destination(material.id)}
      onSource={() => views.setMaterialView({ kind: 'source', state: playerSourceState(view.state) })}
      announce={announce}
      onPinMoved={() => viewing.pinMovedBack()}
    />
  );
}

function textEditing(workspace: WorkspaceController) {
  return {
    beginText: (id: Id) => workspace.beginText(id),
    draftText: (id: Id, fields: Partial<Material>) => workspace.draftText(id, fields),
    endText: () => workspace.endText(),
  };
}

function Linked({ document, materials, id }: MaterialViewLayerProps & { readonly id: Id }) {
  return <LinkedMaterials document={document} materialId={id} onOpen={(other) => materials.openReference(other, false)} />;
}

function ReaderView(props: MaterialViewLayerProps & { readonly material: Material; readonly writing: boolean }) {
  const { document, material, writing, workspace, views, materials, viewing, exports, focusCanvas } = props;
  const editing = textEditing(workspace);
  const openReference: MaterialNavigation['openReference'] = (id, force, action) => materials.openReference(id, force, action);
  if (writing && (material.kind === 'note' || material.kind === 'document')) {
    return (
      <WritingRoom
        document={document}
        material={material}
        onReference={openReference}
        onBegin={editing.beginText}
        onDraft={editing.draftText}
        onEnd={editing.endText}
        {...viewing.backToMaterial()}
        onExport={(filename, text) => exports.exportMarkdown(filename, text)}
        onClose={() => {
          materials.closeMaterialView();
          focusCanvas();
        }}
      />
    );
  }
  return (
    <MaterialReader
      document={document}
      material={material}
      editing={editing}
      {...viewing.backToMaterial()}
      onOpenInEditor={() => {
        editing.endText();
        views.setMaterialView({ kind: 'reader', id: material.id, writing: true });
      }}
      onReference={openReference}
      onChangePin={() => materials.changeSourcePin(material)}
      onOptions={() => viewing.showOptions()}
      onClose={() => materials.closeMaterialView()}
    />
  );
}
