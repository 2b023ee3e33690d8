import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { connectMediaStream } from '../media/mediaStream';
import { demoDocument } from '../store/demoBoard';
import { isDesktopShell } from './bridge';
import { openStoredWorkspace } from './DesktopWorkspace';
import { decideRunMode, readPageOptions } from './runMode';
import { preparePage, studioView } from './studioView';
import './studio.css';

const { pathname, search } = window.location;
const mode = decideRunMode(pathname, search, isDesktopShell());
preparePage(mode, document);
// Players stream originals once the program has told the page where from.
if (mode === 'desktop') void connectMediaStream();

const demoBoard = demoDocument();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      {studioView({ mode, options: readPageOptions(search), demoBoard, openWorkspace: openStoredWorkspace })}
    </StrictMode>,
  );
}
