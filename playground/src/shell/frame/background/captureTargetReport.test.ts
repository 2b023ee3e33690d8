import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCameraStore } from '../../../board/cameraStore';
import type { CaptureTarget } from '../../../capture/captureMaterials';
import type { Id } from '../../../model/document';
import { TARGET_REPORT_DELAY_MS, createTargetReporter, useCaptureTargetReport } from './captureTargetReport';
import { createWatchedRef, sameList } from './watchedRef';

const TARGET: CaptureTarget = { boardId: 'root', name: 'Research', point: { x: 1, y: 2 } };

// The window's own sources of change: its camera and the refs the canvas writes its selection into.
function fakeHost(target: () => CaptureTarget | undefined = () => TARGET) {
  const reports: (CaptureTarget | undefined)[] = [];
  const camera = createCameraStore({ x: 0, y: 0, zoom: 1 });
  const selection = createWatchedRef<readonly Id[]>([], sameList);
  const selectedSection = createWatchedRef<Id | undefined>(undefined);
  const host = {
    target,
    report: vi.fn(async (sent: CaptureTarget | undefined) => {
      reports.push(sent);
    }),
    changes: [camera.subscribeRested, selection.subscribe, selectedSection.subscribe],
  };
  return { host, reports, camera, selection, selectedSection };
}

// The settling time is the behaviour under test, so the clock is the test's own.
describe('reporting the capture destination', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('sends one report once a burst of changes has settled', () => {
    const fake = fakeHost();
    createTargetReporter(fake.host).changed();
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS - 1);
    fake.camera.set({ x: 5, y: 0, zoom: 1 });
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS - 1);
    fake.selection.current = ['card'];
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS - 1);
    expect(fake.reports).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(fake.reports).toEqual([TARGET]);
  });

  it('reports no destination as none, and ignores a refused report', async () => {
    const fake = fakeHost(() => undefined);
    fake.host.report.mockRejectedValueOnce('Workspace window required');
    const reporter = createTargetReporter(fake.host);
    reporter.changed();
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    await vi.runAllTimersAsync();
    expect(fake.host.report).toHaveBeenCalledWith(undefined);
  });

  it('in the window, reports after a change of the view, the selection or the camera, and after nothing else', () => {
    const fake = fakeHost();
    const { rerender, unmount } = renderHook(({ view }) => useCaptureTargetReport(true, fake.host, view), {
      initialProps: { view: ['board', 'root'] },
    });
    const reportsAfter = (change: () => void) => {
      change();
      vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
      return fake.reports.length;
    };
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(fake.reports).toHaveLength(1);

    expect(reportsAfter(() => rerender({ view: ['inbox', 'root'] }))).toBe(2);
    expect(reportsAfter(() => rerender({ view: ['inbox', 'root'] }))).toBe(2);
    expect(
      reportsAfter(() => {
        window.dispatchEvent(new Event('pointerup'));
        window.dispatchEvent(new KeyboardEvent('keyup', { key: 'a' }));
      }),
    ).toBe(2);

    expect(reportsAfter(() => (fake.selection.current = ['a', 'b']))).toBe(3);
    // The canvas writes its selection each time it draws; the same cards again are no change.
    expect(reportsAfter(() => (fake.selection.current = ['a', 'b']))).toBe(3);
    expect(reportsAfter(() => (fake.selectedSection.current = 'column'))).toBe(4);

    // An eased zoom reports once, where it comes to rest, not at its frames.
    fake.camera.setEasing(true);
    for (let frame = 1; frame <= 5; frame += 1) {
      fake.camera.set({ x: 0, y: 0, zoom: 1 + frame / 10 });
      vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    }
    expect(fake.reports).toHaveLength(4);
    expect(reportsAfter(() => fake.camera.setEasing(false))).toBe(5);
    expect(reportsAfter(() => fake.camera.set({ x: 40, y: 0, zoom: 1.5 }))).toBe(6);

    unmount();
    expect(reportsAfter(() => (fake.selection.current = []))).toBe(6);
    expect(reportsAfter(() => fake.camera.set({ x: 0, y: 0, zoom: 1 }))).toBe(6);
  });

  it('reports nothing outside the desktop shell', () => {
    const browser = fakeHost();
    renderHook(() => useCaptureTargetReport(false, browser.host, ['board']));
    browser.selection.current = ['a'];
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(browser.reports).toEqual([]);
  });

  it('reports nothing after it stops', () => {
    const fake = fakeHost();
    const reporter = createTargetReporter(fake.host);
    reporter.changed();
    reporter.stop();
    reporter.changed();
    fake.camera.set({ x: 9, y: 9, zoom: 1 });
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS * 2);
    expect(fake.reports).toEqual([]);
  });
});
