import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { isDesktopShell } from '../shell/bridge';
import { QuickCaptureApp } from './QuickCaptureApp';
import './capture.css';

// Quick Capture works only through the window shell's commands, so in an
// ordinary browser the page stays empty rather than offering dead controls.
const rootElement = document.getElementById('root');
if (rootElement && isDesktopShell()) {
  createRoot(rootElement).render(
    <StrictMode>
      <QuickCaptureApp />
    </StrictMode>,
  );
}
