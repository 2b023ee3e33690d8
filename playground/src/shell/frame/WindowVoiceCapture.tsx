// Voice notes are recorded by native code, so only the desktop window wraps
// its views in the recorder.

import type { ReactNode } from 'react';
import { VoiceCapture, type VoiceCaptureProps } from '../../voice/VoiceCapture';

export function WindowVoiceCapture({
  desktop,
  capture,
  children,
}: {
  readonly desktop: boolean;
  readonly capture: Omit<VoiceCaptureProps, 'children'>;
  readonly children: ReactNode;
}) {
  return desktop ? <VoiceCapture {...capture}>{children}</VoiceCapture> : children;
}
