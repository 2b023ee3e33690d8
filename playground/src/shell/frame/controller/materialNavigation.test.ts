// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import type { WorkspaceDocument } from '../../../model/document';
import { articleSelector, type Evidence } from '../../../model/material';
import { attachVoiceGate } from '../../../voice/voiceGate';
import { boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';

const ARTICLE = 'The heron waited by the weir.';
const PIN: Evidence = {
  revisionId: 'rev-1',
  selector: articleSelector(ARTICLE, 4, 9)!,
  selectedText: 'heron',
  mode: 'quotation',
};

function workspace(): WorkspaceDocument {
  return buildDocument({
    objects: byId(
      buildMaterial('note', 'note'),
      buildMaterial('document', 'essay'),
      buildMaterial('source', 'article', { activeRevisionId: 'rev-1' }),
      buildMaterial('excerpt', 'excerpt', { sourceId: 'article', evidence: PIN }),
      buildMaterial('audio', 'take', { mediaHash: 'a'.repeat(64) }),
      buildMaterial('note', 'binned'),
      buildBoardCard('card-child', 'child'),
    ),
    placements: [buildPlacement('p-card', 'card-child'), buildPlacement('p-note', 'note')],
    boards: { child: buildBoard({ boardTitle: 'Child' }) },
    trash: { binned: '2024-05-01T10:00:00.000Z' },
  });
}

function harness(mode: 'desktop' | 'browser-only' = 'desktop') {
  const announced: string[] = [];
  const controllers = createFrameControllers(
    quietFrameHost({
      mode,
      announce: (text) => announced.push(text),
    }),
    workspace(),
    { past: [], future: [] },
  );
  return { ...controllers, announced };
}

let detachVoice: (() => void) | undefined;
afterEach(() => {
  detachVoice?.();
  detachVoice = undefined;
});

describe('material navigation', () => {
  it.each([
    { id: 'note', view: { kind: 'reader', id: 'note', writing: false } },
    { id: 'excerpt', view: { kind: 'reader', id: 'excerpt', writing: false } },
    { id: 'article', view: { kind: 'source', state: { id: 'article' } } },
    { id: 'take', view: { kind: 'player', state: { id: 'take' } } },
  ])('opens $id in its own view', ({ id, view }) => {
    const { materials, views } = harness();
    materials.openMaterial(id);
    expect(views.materialView).toEqual(view);
  });

  it('opens a board card on its board along the path, and a trashed material in the Trash list', () => {
    const { materials, views } = harness();
    materials.openMaterial('card-child');
    expect(views.shown).toEqual(boardEntry('child', ['root', 'child']));
    materials.openMaterial('binned');
    expect(views.dialogs.trashList).toBe(true);
    expect(views.materialView).toBeUndefined();
  });

  it('follows links and comes back through each view left, as it was left', () => {
    const { materials, views } = harness();
    materials.openMaterial('essay');
    views.setMaterialView({ kind: 'reader', id: 'essay', writing: true });
    materials.openReference('excerpt', true);
    expect(views.materialView).toEqual({ kind: 'source', state: { id: 'article', revision: 'rev-1', target: PIN.selector } });
    materials.openReference('note', false);
    expect(views.materialView).toEqual({ kind: 'reader', id: 'note', writing: false });
    expect(views.references).toHaveLength(2);

    materials.goBackToMaterial();
    expect(views.materialView).toEqual({ kind: 'source', state: { id: 'article', revision: 'rev-1', target: PIN.selector } });
    materials.goBackToMaterial();
    expect(views.materialView).toEqual({ kind: 'reader', id: 'essay', writing: true });
    expect(views.references).toEqual([]);

    materials.openReference('note', false);
    materials.closeMaterialView();
    expect(views.materialView).toBeUndefined();
    expect(views.references).toEqual([]);
  });

  it('answers a link to what cannot open without leaving the view shown', () => {
    const { materials, views, announced } = harness();
    materials.openMaterial('note');
    materials.openReference('binned', false);
    expect(announced).toEqual(['The linked material is unavailable']);
    expect(views.dialogs.trashList).toBe(true);
    materials.openReference('take', false, 'media-options');
    expect(views.dialogs.materialOptions).toBe('take');
    materials.openReference('note', false);
    expect(views.materialView).toEqual({ kind: 'reader', id: 'note', writing: false });
    expect(views.references).toEqual([]);
  });

  it('opens the source at the pin to change it, with the excerpt as the way back', () => {
    const { materials, views, workspace: controller } = harness();
    materials.openMaterial('excerpt');
    materials.changeSourcePin(controller.document.objects.excerpt!);
    expect(views.materialView).toEqual({
      kind: 'source',
      state: { id: 'article', revision: 'rev-1', target: PIN.selector, reanchor: 'excerpt' },
    });
    expect(views.references).toEqual([{ kind: 'material', id: 'excerpt', writing: false }]);
  });

  it('keeps another recording closed while a take records, but lets the view shown change', () => {
    const refusesRecording = vi.fn(() => true);
    detachVoice = attachVoiceGate({
      isRecording: () => true,
      openVoicePanel: () => undefined,
      openCloseDialog: () => undefined,
      refusesEdit: () => false,
      refusesRecording,
    });
    const { materials, views } = harness();
    materials.openMaterial('take');
    expect(views.materialView).toBeUndefined();
    materials.openMaterial('note');
    expect(views.materialView).toEqual({ kind: 'reader', id: 'note', writing: false });

    views.setMaterialView({ kind: 'player', state: { id: 'take' } });
    materials.openMediaPlayer({ id: 'take', target: { type: 'FragmentSelector', value: 't=3' } as never });
    expect(views.materialView).toEqual({ kind: 'player', state: { id: 'take', target: { type: 'FragmentSelector', value: 't=3' } } });
    expect(refusesRecording).toHaveBeenCalledTimes(1);
  });
});
