// What the workspace page mounts for its run mode, and the page-level
// settings each mode needs before it renders.

import { lazy, Suspense, type ReactNode } from 'react';
import type { WorkspaceDocument } from '../model/document';
import { browserDocumentOrDemo } from './browserDocument';
import { DISPLAY_NAME } from './controls/WorkspaceMark';
import { DesktopWorkspace, type OpenedWorkspace } from './DesktopWorkspace';
import { App } from './frame/App';
import type { PageOptions, RunMode } from './runMode';

// Its own chunk: only the web edition's routes ever load it.
const WebEdition = lazy(() => import('../web/studio/WebEdition'));

const kWebEditionDocumentClass = 'studio-document';

export interface StudioContext {
  readonly mode: RunMode;
  readonly options: PageOptions;
  /** The built-in demo board that the browser-only and benchmark modes start from. */
  readonly demoBoard: WorkspaceDocument;
  /** Called once, in desktop mode only, to start loading the stored workspace. */
  readonly openWorkspace: () => Promise<OpenedWorkspace>;
}

export function preparePage(mode: RunMode, page: Document): void {
  if (mode !== 'desktop' && mode !== 'web-edition') return;
  page.title = DISPLAY_NAME;
  if (mode === 'web-edition') page.documentElement.classList.add(kWebEditionDocumentClass);
}

function desktopFrame(options: PageOptions) {
  return ({ initial, undoHistory }: OpenedWorkspace) => (
    <App mode="desktop" options={options} initial={initial} {...(undoHistory !== undefined && { undoHistory })} />
  );
}

export function studioView({ mode, options, demoBoard, openWorkspace }: StudioContext): ReactNode {
  switch (mode) {
    case 'desktop':
      return <DesktopWorkspace opening={openWorkspace()} renderFrame={desktopFrame(options)} />;
    case 'web-edition':
      return (
        <Suspense fallback={null}>
          <WebEdition />
        </Suspense>
      );
    case 'benchmark':
      return <App mode="benchmark" options={options} initial={structuredClone(demoBoard)} demoBoard={demoBoard} />;
    case 'browser-only':
      return (
        <App mode="browser-only" options={options} initial={browserDocumentOrDemo(demoBoard)} demoBoard={demoBoard} />
      );
  }
}
