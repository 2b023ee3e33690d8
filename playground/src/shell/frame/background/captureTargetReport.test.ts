import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CaptureTarget } from '../../../capture/captureMaterials';
import { TARGET_REPORT_DELAY_MS, createTargetReporter, useCaptureTargetReport } from './captureTargetReport';

const TARGET: CaptureTarget = { boardId: 'root', name: 'Research', point: { x: 1, y: 2 } };

function fakeHost(target: () => CaptureTarget | undefined = () => TARGET) {
  const reports: (CaptureTarget | undefined)[] = [];
  let cameraListener: (() => void) | undefined;
  const host = {
    target,
    report: vi.fn(async (sent: CaptureTarget | undefined) => {
      reports.push(sent);
    }),
    subscribeCamera: (listener: () => void) => {
      cameraListener = listener;
      return () => {
        cameraListener = undefined;
      };
    },
  };
  return { host, reports, moveCamera: () => cameraListener?.(), cameraListening: () => cameraListener !== undefined };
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
    fake.moveCamera();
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

  it('in the window, reports after a change of the view or a click, and not outside the desktop shell', () => {
    const fake = fakeHost();
    const { rerender, unmount } = renderHook(({ view }) => useCaptureTargetReport(true, fake.host, view), {
      initialProps: { view: ['board', 'root'] },
    });
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(fake.reports).toHaveLength(1);
    rerender({ view: ['inbox', 'root'] });
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(fake.reports).toHaveLength(2);
    window.dispatchEvent(new Event('pointerup'));
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(fake.reports).toHaveLength(3);
    unmount();
    window.dispatchEvent(new Event('pointerup'));
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(fake.reports).toHaveLength(3);

    const browser = fakeHost();
    renderHook(() => useCaptureTargetReport(false, browser.host, ['board']));
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS);
    expect(browser.reports).toEqual([]);
  });

  it('reports nothing after it stops', () => {
    const fake = fakeHost();
    const reporter = createTargetReporter(fake.host);
    reporter.changed();
    reporter.stop();
    reporter.changed();
    vi.advanceTimersByTime(TARGET_REPORT_DELAY_MS * 2);
    expect(fake.reports).toEqual([]);
    expect(fake.cameraListening()).toBe(false);
  });
});
