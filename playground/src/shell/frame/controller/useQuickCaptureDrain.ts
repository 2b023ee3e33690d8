// Quick Capture's queue reaches only the desktop window, which drains it for
// as long as it lives.

import { useEffect, useRef } from 'react';
import type { Id } from '../../../model/document';
import { materialFromCapture } from '../../../capture/captureMaterials';
import { PAGE_ORIGINAL_READERS } from '../../../capture/pageOriginalReaders';
import { listenEvent } from '../../bridge';
import { isClosing } from '../../closingGate';
import { quickCaptureAck, quickCapturePending } from '../../workspaceCalls';
import { gesturePause } from '../background/quickCaptureDrain';
import { installCaptureDrain, type CaptureParts } from './windowCaptures';

export function useQuickCaptureDrain(desktop: boolean, parts: CaptureParts, queueLinkPreview: (id: Id) => void): void {
  // The drain outlives this render; it reaches the link previews through the latest of them.
  const queueLinkPreviewRef = useRef(queueLinkPreview);
  queueLinkPreviewRef.current = queueLinkPreview;
  useEffect(() => {
    if (!desktop) return undefined;
    return installCaptureDrain(parts, {
      listen: listenEvent,
      pendingCaptures: quickCapturePending,
      acknowledge: quickCaptureAck,
      makeMaterial: (capture) => materialFromCapture(capture, PAGE_ORIGINAL_READERS),
      pause: gesturePause,
      closing: isClosing,
      queueLinkPreview: (id) => queueLinkPreviewRef.current(id),
    });
  }, []);
}
