import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildDocument, buildMaterial, byId } from '../model/testing';
import { deferred, installBridgeDouble, settle, type BridgeDouble, type Deferred } from '../shell/testing/bridgeDouble';

type PreferencesModule = typeof import('../shell/settings/workspacePreferences');
type WebCaptureModule = typeof import('./useWebCapture');

let double: BridgeDouble;
let preferencesModule: PreferencesModule;
let webCaptureModule: WebCaptureModule;

beforeEach(async () => {
  vi.resetModules();
  double = installBridgeDouble();
  preferencesModule = await import('../shell/settings/workspacePreferences');
  webCaptureModule = await import('./useWebCapture');
  window.localStorage.setItem(preferencesModule.LINK_PREVIEWS_KEY, 'yes');
});

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
  double.uninstall();
});

const LINKS = ['https://first.example.org/', 'https://second.example.org/'];
const document = buildDocument({
  objects: byId(...LINKS.map((url, index) => buildMaterial('source', `link-${index}`, { url, title: new URL(url).hostname, role: 'Bookmark' }))),
});

/** The window's switch and its preview flow, over a program whose previews answer when the test says. */
function renderWindow() {
  const answers: Deferred<unknown>[] = [];
  double.handle('fetch_link_preview', () => {
    const answer = deferred<unknown>();
    answers.push(answer);
    return answer.promise;
  });
  const view = renderHook(() => {
    const preferences = preferencesModule.useWorkspacePreferences(() => undefined);
    const capture = webCaptureModule.useWebCapture({
      desktop: true,
      automaticPreviews: preferences.linkPreviews,
      document: () => document,
      applyWithoutUndo: () => undefined,
      commitChanged: () => false,
      trackNativeCall: (task) => task(),
    });
    return { preferences, capture };
  });
  const fetched = () => double.callsTo('fetch_link_preview').map((call) => (call.args as { url: string }).url);
  return { view, answers, fetched };
}

describe('turning automatic link previews off', () => {
  it('stops them even when the storage refuses to keep the "no"', async () => {
    const frame = renderWindow();
    expect(frame.view.result.current.preferences.linkPreviews).toBe(true);
    frame.view.result.current.capture.queueLinkPreview('link-0');
    frame.view.result.current.capture.queueLinkPreview('link-1');
    await vi.waitFor(() => expect(frame.fetched()).toEqual([LINKS[0]]));

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    act(() => frame.view.result.current.preferences.setLinkPreviews(false));
    expect(window.localStorage.getItem(preferencesModule.LINK_PREVIEWS_KEY)).toBe('yes');
    expect(frame.view.result.current.preferences.linkPreviews).toBe(false);

    frame.answers[0]?.resolve({ title: 'First' });
    frame.view.result.current.capture.queueLinkPreview('link-1');
    await settle();
    expect(frame.fetched()).toEqual([LINKS[0]]);
  });

  it('lets a preview run only while the switch is on and the storage still reads "yes"', async () => {
    const frame = renderWindow();
    window.localStorage.setItem(preferencesModule.LINK_PREVIEWS_KEY, 'no');
    frame.view.result.current.capture.queueLinkPreview('link-0');
    await settle();
    expect(frame.fetched()).toEqual([]);

    window.localStorage.setItem(preferencesModule.LINK_PREVIEWS_KEY, 'yes');
    frame.view.result.current.capture.queueLinkPreview('link-0');
    await vi.waitFor(() => expect(frame.fetched()).toEqual([LINKS[0]]));
  });
});
