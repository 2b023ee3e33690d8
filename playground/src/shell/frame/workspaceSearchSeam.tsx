// Where the workspace window meets its search dialog: which native search it
// gets, the recent results it remembers, and what opening a result does on
// the board, in the readers and in the screen history.
import { useRef, useState, type ReactNode, type RefObject } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../../model/document';
import type { EvidenceSelector } from '../../model/material';
import {
  rememberResult,
  WorkspaceSearchView,
  wordsOf,
  type NativeSearchPage,
  type SearchFunction,
  type SearchLocation,
  type SearchPlace,
  type SearchScope,
} from '../../store/search';
import { rebuildWorkspaceSearch, searchWorkspace } from '../workspaceCalls';

/** A place inside a source the reader opens at: a search location's target, or a transcript segment. */
export type ReaderTarget = SearchLocation['target'];

/** The passage or moment the source reader shows for a search target: a PDF page, a media moment, a cue's start. */
export function readerTargetSelector(target: ReaderTarget): EvidenceSelector {
  if (target.kind === 'pdf') return target.selector;
  if (target.kind === 'media') return target.locator;
  return { kind: 'time', seconds: target.startMs / 1000 };
}

export interface SearchHost {
  readonly document: WorkspaceDocument;
  readonly desktop: boolean;
  readonly searchVersion: number;
  readonly recentBoards: readonly Id[];
  /** The board shown, absent off the board screen. */
  readonly currentBoard: Id | undefined;
  readonly openMaterial: (id: Id) => void;
  readonly locatePlacement: (boardId: Id, placementId: Id) => void;
  readonly openSourceAt: (id: Id, revision: Id, target: ReaderTarget) => void;
  readonly showSection: (sectionId: Id, boardId: Id) => void;
  readonly showBoard: (boardId: Id) => void;
}

interface OpenSearch {
  readonly scope: SearchScope;
  readonly returnFocus: HTMLElement | null;
}

const materialSearch: SearchFunction = async (query, inbox, cursor) => (await searchWorkspace(query, inbox, cursor)) as NativeSearchPage;
const contentSearch: SearchFunction = async (query, inbox, cursor) => (await searchWorkspace(query, inbox, cursor, true)) as NativeSearchPage;

/**
 * The first segment of an active transcript of the material's active
 * revision whose text holds every run of letters and digits of the query.
 */
function transcriptTarget(document: WorkspaceDocument, id: Id, query: string): { revision: Id; target: ReaderTarget } | undefined {
  const material = ownMember(document.objects, id);
  const revision = material?.activeRevisionId === undefined ? undefined : ownMember(document.sourceRevisions, material.activeRevisionId);
  const runs = wordsOf(query);
  if (revision === undefined || runs.length === 0) return undefined;
  for (const transcriptId of Object.values(revision.activeTranscripts ?? {})) {
    const transcript = revision.transcripts?.find((candidate) => candidate.id === transcriptId);
    for (const segment of transcript?.raw ?? []) {
      const text = (ownMember(transcript?.edits, segment.id) ?? segment.text).toLowerCase();
      if (runs.every((run) => text.includes(run))) {
        return { revision: revision.id, target: { kind: 'cue', transcriptId, cueId: segment.id, startMs: segment.startMs } };
      }
    }
  }
  return undefined;
}

export interface WorkspaceSearch {
  readonly isOpen: boolean;
  /** Opens the dialog; the focus goes back to `trigger`, else to what had it, else to the search button. */
  readonly open: (scope: SearchScope, trigger?: HTMLElement) => void;
  readonly close: () => void;
  readonly buttonRef: RefObject<HTMLButtonElement | null>;
  readonly view: (host: SearchHost) => ReactNode;
}

export function useWorkspaceSearch(): WorkspaceSearch {
  const [shown, setShown] = useState<OpenSearch | undefined>(undefined);
  const [recentKeys, setRecentKeys] = useState<readonly string[]>([]);
  const buttonRef = useRef<HTMLButtonElement>(null);

  const open = (scope: SearchScope, trigger?: HTMLElement) => {
    const focused = window.document.activeElement;
    const had = focused instanceof HTMLElement && focused !== window.document.body ? focused : null;
    setShown({ scope, returnFocus: trigger ?? had ?? buttonRef.current });
  };
  const close = () => setShown(undefined);
  const remember = (key: string) => setRecentKeys((recent) => rememberResult(recent, key));

  const openMaterial = (host: SearchHost, id: Id, key: string, query: string, place?: SearchPlace, location?: SearchLocation) => {
    remember(key);
    if (place !== undefined) host.locatePlacement(place.boardId, place.placementId);
    if (location !== undefined) {
      host.openSourceAt(id, location.revision, location.target);
      return;
    }
    const segment = host.desktop ? transcriptTarget(host.document, id, query) : undefined;
    if (segment !== undefined) host.openSourceAt(id, segment.revision, segment.target);
    else host.openMaterial(id);
  };

  const view = (host: SearchHost) => {
    if (shown === undefined) return null;
    const search = host.desktop ? (shown.scope === 'content' ? contentSearch : materialSearch) : undefined;
    return (
      <WorkspaceSearchView
        document={host.document}
        scope={shown.scope}
        onScopeChange={(scope) => setShown({ ...shown, scope })}
        {...(search === undefined ? {} : { search, rebuild: rebuildWorkspaceSearch })}
        documentVersion={host.searchVersion}
        returnFocus={shown.returnFocus}
        recentKeys={recentKeys}
        recentBoards={host.recentBoards}
        {...(host.currentBoard === undefined ? {} : { currentBoard: host.currentBoard })}
        onClose={close}
        onOpenMaterial={(id, key, query, place, location) => openMaterial(host, id, key, query, place, location)}
        onOpenSection={host.showSection}
        onOpenBoard={(boardId, key) => {
          remember(key);
          host.showBoard(boardId);
        }}
      />
    );
  };

  return { isOpen: shown !== undefined, open, close, buttonRef, view };
}
