// Opening Quick Capture from the window: it lands where the window shows
// now, and a refusal becomes the file message.

import { rejectionText } from '../../bridge';
import { openQuickCapture } from '../../workspaceCalls';
import { useQuickCaptureTarget, type CaptureTargetSources } from './useQuickCaptureTarget';

export function useQuickCaptureOpening(desktop: boolean, sources: CaptureTargetSources, showFileMessage: (text: string) => void): () => void {
  const captureTargetNow = useQuickCaptureTarget(desktop, sources);
  return () => {
    openQuickCapture(captureTargetNow() ?? null).catch((failure: unknown) => showFileMessage(rejectionText(failure)));
  };
}
