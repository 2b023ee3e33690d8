// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { deferred, settle } from '../../testing/bridgeDouble';
import {
  transcriptionCalls,
  type ModelStatus,
  type TranscriptionCalls,
  type TranscriptionJob,
} from '../../../voice/transcription/transcriptionCalls';
import { shownMaterialId } from '../materials/materialViews';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { transcriptCardActions, transcriptionHost, voiceCaptureHost, type VoiceParts } from './windowVoice';

/** An audio card whose active version is an M4A original. */
function workspace() {
  return buildDocument({
    objects: byId(buildMaterial('audio', 'interview', { activeRevisionId: 'rev-1' }), buildMaterial('note', 'note')),
    placements: [buildPlacement('p-interview', 'interview'), buildPlacement('p-note', 'note')],
    sourceRevisions: byId(buildRevision('rev-1', 'interview', { kind: 'audio', text: undefined, mediaHash: 'hash-1', mediaType: 'audio/mp4' })),
  });
}

function harness() {
  const controllers = createFrameControllers(quietFrameHost(), workspace(), { past: [], future: [] });
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => undefined, pendingSyncedSave: () => undefined });
  let held = false;
  const parts: VoiceParts = {
    ...controllers,
    notices,
    guards,
    documentHeld: () => held,
    requestClose: vi.fn(async () => undefined),
    probe: async () => [],
  };
  return { ...controllers, notices, guards, parts, hold: () => (held = true) };
}

const installed = { installed: true, name: 'base', downloading: false } as ModelStatus;

describe('transcription in the window', () => {
  it.each([
    ['a drag', (parts: ReturnType<typeof harness>) => (parts.workspace.dragBase.current = parts.workspace.document)],
    ['a text edit', (parts: ReturnType<typeof harness>) => parts.workspace.beginText('note')],
    ['a sync or closing', (parts: ReturnType<typeof harness>) => parts.hold()],
  ])('holds finished transcripts back during %s', (_work, start) => {
    const parts = harness();
    const host = transcriptionHost(parts.parts);
    expect(host.busy()).toBe(false);
    start(parts);
    expect(host.busy()).toBe(true);
  });

  it('queues a transcription of the card’s active version when the model is there, and opens the card where it is not', async () => {
    const { parts, views, notices } = harness();
    const start = vi.fn<TranscriptionCalls['start']>(async () => ({ id: 'job-1' }) as TranscriptionJob);
    const calls: TranscriptionCalls = { ...transcriptionCalls, start };
    const actions = transcriptCardActions(parts, { jobs: [], model: installed, labels: new Map(), calls });
    expect(actions.revisionOf('interview')?.id).toBe('rev-1');
    actions.transcribe('interview');
    await settle();
    expect(start).toHaveBeenCalledWith({ revision: 'rev-1', hash: 'hash-1', mime: 'audio/mp4' });
    expect(notices.snapshot().announcement).toBe('Local transcription queued');

    const withoutModel = transcriptCardActions(parts, { jobs: [], model: { ...installed, installed: false }, labels: new Map(), calls });
    withoutModel.transcribe('interview');
    await settle();
    expect(start).toHaveBeenCalledOnce();
    expect(shownMaterialId(views.materialView)).toBe('interview');
  });
});

describe('the voice recorder in the window', () => {
  it('counts a take being saved as running work and files it on the board it was recorded for', async () => {
    const { parts, guards, workspace: controller, views } = harness();
    const host = voiceCaptureHost(parts);
    const saving = deferred<void>();
    const take = host.track(() => saving.promise);
    await settle();
    expect(guards.nativeCallsInFlight()).toBe(1);
    saving.resolve();
    await take;
    expect(guards.nativeCallsInFlight()).toBe(0);

    host.apply({ type: 'renameBoard', title: 'Field notes' });
    expect(controller.document.boardTitle).toBe('Field notes');
    expect(controller.history.past).toHaveLength(1);
    host.openInbox();
    expect(views.shown.kind).toBe('inbox');
  });
});
