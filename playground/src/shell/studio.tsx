import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { newDocument } from '../model/document';
import { isDesktopShell } from './bridge';
import { openStoredWorkspace } from './DesktopWorkspace';
import { decideRunMode, readPageOptions } from './runMode';
import { preparePage, studioView } from './studioView';
import './studio.css';

const { pathname, search } = window.location;
const mode = decideRunMode(pathname, search, isDesktopShell());
preparePage(mode, document);

// The built-in demo board ships with the workspace store's front end; the
// browser modes open on a new, empty workspace in its place.
const demoBoard = newDocument();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      {studioView({ mode, options: readPageOptions(search), demoBoard, openWorkspace: openStoredWorkspace })}
    </StrictMode>,
  );
}
