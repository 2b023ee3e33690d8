// What only the page has, as the window's controllers reach it: the
// elements drawn, the canvas's selection and actions, and the values of the
// hooks the page draws, which the page writes into `latest` at each drawing.

import { useRef, useState, type RefObject } from 'react';
import type { AppearanceDefaults } from '../../../board/appearance';
import type { ProjectExport } from '../../../archive/projectExport';
import type { Id } from '../../../model/document';
import { sameList, useWatchedRef, type WatchedRef } from '../background/watchedRef';
import type { BoardActionRunner } from '../BoardCanvasSeam';
import type { WorkspaceSearch } from '../workspaceSearchSeam';
import type { WindowPage } from './windowControllers';

/** The page's hooks as drawn last; nothing is written before the first drawing. */
export interface PageLatest {
  search?: WorkspaceSearch;
  appearanceDefaults?: AppearanceDefaults;
  projectExport?: ProjectExport;
}

export interface PageParts {
  readonly shellRef: RefObject<HTMLDivElement | null>;
  readonly imageInputRef: RefObject<HTMLInputElement | null>;
  readonly slotInputRef: RefObject<HTMLInputElement | null>;
  readonly boardsButtonRef: RefObject<HTMLButtonElement | null>;
  readonly selectedSectionRef: WatchedRef<Id | undefined>;
  readonly selectionRef: WatchedRef<readonly Id[]>;
  readonly actionRunnerRef: RefObject<BoardActionRunner | undefined>;
  readonly latest: PageLatest;
  readonly page: WindowPage;
}

export function useWindowPage(): PageParts {
  const shellRef = useRef<HTMLDivElement>(null);
  const imageInputRef = useRef<HTMLInputElement>(null);
  const slotInputRef = useRef<HTMLInputElement>(null);
  const boardsButtonRef = useRef<HTMLButtonElement>(null);
  const selectedSectionRef = useWatchedRef<Id | undefined>(undefined);
  const selectionRef = useWatchedRef<readonly Id[]>([], sameList);
  const actionRunnerRef = useRef<BoardActionRunner | undefined>(undefined);
  const [latest] = useState<PageLatest>(() => ({}));
  const [page] = useState<WindowPage>(() => ({
    shell: () => shellRef.current,
    imageInput: () => imageInputRef.current,
    slotInput: () => slotInputRef.current,
    selectedSection: () => selectedSectionRef.current,
    selection: () => selectionRef.current,
    runOnCanvas: (build) => actionRunnerRef.current?.(build),
    openSearch: (scope) => latest.search?.open(scope),
    closeSearch: () => latest.search?.close(),
    searchOpen: () => latest.search?.isOpen === true,
    appearanceDefaults: () => latest.appearanceDefaults ?? {},
    reviewProjectExport: () => void latest.projectExport?.review(),
  }));
  return { shellRef, imageInputRef, slotInputRef, boardsButtonRef, selectedSectionRef, selectionRef, actionRunnerRef, latest, page };
}
