// The signed-in studio of one library: header, composer, navigation and
// notices over the route's main area, with the reader, the search dialog and
// the pairing, devices and assistant-access dialogs above it.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { validTrail } from '../../board/navigation';
import { recentBoards as recordRecentBoards } from '../../canvas/deviceAdapters';
import { switchBoard, type Id } from '../../model/document';
import { rememberResult, WorkspaceSearchView, type NativeSearchPage, type SearchFunction, type SearchScope } from '../../store/search';
import type { PairingAnswer, Session, WebConfig } from '../data/types';
import { BoardCameras } from './boardCameras';
import { Composer } from './Composer';
import { DevicesDialog } from './DevicesDialog';
import { MaterialReader } from './MaterialReader';
import { NoticeLine } from './NoticeLine';
import { PairingDialog } from './PairingDialog';
import { isReadable, type ReaderTarget } from './readerSource';
import { opensSearch } from './searchShortcut';
import { StudioHeader, StudioNav } from './StudioChrome';
import { NoDocument, StudioMain } from './StudioMain';
import { openedBoardPath, routeAddress, routeHistoryState, routeOfLocation, type StudioRoute } from './studioRoutes';
import { useStudioData } from './useStudioData';
import type { StudioData, StudioDataState, WebClient } from './webClient';

const McpPanel = lazy(() => import('../assistant/McpPanel'));

export const MOVED_OUT = 'This material has moved out of the library.';
export const OPENING_MCP_ACCESS = 'Opening MCP access…';
const UNAUTHORISED = 401;

interface ReaderState {
  readonly target: ReaderTarget;
  readonly back: readonly ReaderTarget[];
}

interface SearchDialogState {
  readonly scope: SearchScope;
  readonly returnFocus: HTMLElement | null;
}

export interface StudioProps {
  readonly client: WebClient;
  readonly session: Session;
  readonly config: WebConfig;
  /** The session ended here or on the server: the start-up fetches it and the configuration again. */
  readonly onSignedOut: () => void;
}

function serverSearch(client: WebClient): SearchFunction {
  return async (query, inbox, cursor) => {
    const page = await client.searchLibrary(query, inbox, cursor);
    return { hits: page.hits, next_cursor: page.next_cursor ?? null } satisfies NativeSearchPage;
  };
}

function focusedElement(): HTMLElement | null {
  const focused = window.document.activeElement;
  return focused instanceof HTMLElement && focused !== window.document.body ? focused : null;
}

export function Studio(props: StudioProps) {
  const { client, session } = props;
  const open = useCallback(() => client.openData(session), [client, session]);
  const { data, state } = useStudioData(open);
  return data === undefined ? null : <OpenStudio {...props} data={data} state={state} />;
}

function OpenStudio({ client, session, config, onSignedOut, data, state }: StudioProps & { readonly data: StudioData; readonly state: StudioDataState }) {
  const document = state.document;
  const cameras = useMemo(() => new BoardCameras(session.library_id), [session.library_id]);
  const search = useMemo(() => serverSearch(client), [client]);
  const [route, setRoute] = useState<StudioRoute>(() => routeOfLocation(window.location.pathname, window.history.state));
  const [reader, setReader] = useState<ReaderState | undefined>(undefined);
  const [listQuery, setListQuery] = useState('');
  const [searchDialog, setSearchDialog] = useState<SearchDialogState | undefined>(undefined);
  const [recentQueries, setRecentQueries] = useState<readonly string[]>([]);
  const [composerOpen, setComposerOpen] = useState(false);
  const [pairing, setPairing] = useState<PairingAnswer | undefined>(undefined);
  const [connecting, setConnecting] = useState(false);
  const [devicesOpen, setDevicesOpen] = useState(false);
  const [mcpOpen, setMcpOpen] = useState(false);
  const searchButtonRef = useRef<HTMLButtonElement>(null);

  const recentScope = `web:${session.library_id}`;
  const shownRoot = route.kind === 'board' && document !== null ? validTrail(document, route.id, route.path)[0] : undefined;
  const [recent, setRecent] = useState<readonly Id[]>(() => recordRecentBoards(recentScope, undefined));
  useEffect(() => setRecent(recordRecentBoards(recentScope, shownRoot)), [recentScope, shownRoot]);

  const signedOutRef = useRef(onSignedOut);
  signedOutRef.current = onSignedOut;
  useEffect(() => {
    if (state.signedOut) signedOutRef.current();
  }, [state.signedOut]);

  useEffect(() => {
    const reread = (event: PopStateEvent) => {
      setRoute(routeOfLocation(window.location.pathname, event.state));
      setReader(undefined);
      setSearchDialog(undefined);
      setListQuery('');
    };
    window.addEventListener('popstate', reread);
    return () => window.removeEventListener('popstate', reread);
  }, []);

  const openSearch = (trigger?: HTMLElement | null) => setSearchDialog({ scope: 'material', returnFocus: trigger ?? focusedElement() ?? searchButtonRef.current });
  const loadedRef = useRef(false);
  loadedRef.current = document !== null;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!loadedRef.current || !opensSearch(event)) return;
      event.preventDefault();
      openSearch();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const go = (next: StudioRoute) => {
    const address = routeAddress(next, window.location.pathname);
    if (address === window.location.pathname) return;
    window.history.pushState(routeHistoryState(next), '', address);
    setRoute(next);
    window.scrollTo(0, 0);
    setReader(undefined);
    setListQuery('');
  };

  const openBoard = (id: Id, fromBoard?: Id) => {
    if (document === null) return;
    go({ kind: 'board', id, path: openedBoardPath(document, route, id, fromBoard) });
  };
  const openReader = (target: ReaderTarget) => setReader({ target, back: [] });
  const openListed = (id: Id) => {
    if (isReadable(document, id)) {
      openReader({ id });
      return;
    }
    data.reloadSnapshot().then(
      () => (isReadable(data.state.document, id) ? openReader({ id }) : data.setNotice(MOVED_OUT)),
      (failure: unknown) => data.setNotice(client.errorText(failure)),
    );
  };

  const saveCapture = (body: string, file: File | undefined) =>
    client.saveCapture(session, { body, ...(file === undefined ? {} : { file }) }).then(
      () => {
        setComposerOpen(false);
        go({ kind: 'inbox' });
        return data.flush();
      },
      (failure: unknown) => Promise.reject(client.errorText(failure)),
    );
  const saveAnnotation = (materialId: Id, text: string) =>
    client.saveAnnotation(session, materialId, text).then(
      (capture) => {
        void data.flush();
        return capture.id;
      },
      (failure: unknown) => Promise.reject(client.errorText(failure)),
    );

  const signOutOr = (failure: unknown) => {
    if (client.errorStatus(failure) === UNAUTHORISED) onSignedOut();
    else data.setNotice(client.errorText(failure));
  };
  const connect = () => {
    if (connecting) return;
    setConnecting(true);
    client.pairMac(session).then(
      (answer) => {
        setConnecting(false);
        setPairing(answer);
        data.setNotice('');
      },
      (failure: unknown) => {
        setConnecting(false);
        signOutOr(failure);
      },
    );
  };
  const signOut = () => client.signOut(session).then(onSignedOut, signOutOr);

  const rememberQuery = (key: string) => setRecentQueries((queries) => rememberResult(queries, key));
  const searchedDocument = document !== null && route.kind === 'board' ? switchBoard(document, route.id) : document;

  return (
    <div className="studio">
      <StudioHeader
        session={session}
        documentLoaded={document !== null}
        composerOpen={composerOpen}
        searchButtonRef={searchButtonRef}
        onSearch={() => openSearch(searchButtonRef.current)}
        onRefresh={() => void data.flush()}
        onCapture={() => setComposerOpen((open) => !open)}
        onDevices={() => setDevicesOpen(true)}
        onSignOut={() => void signOut()}
      />
      {composerOpen ? <Composer save={saveCapture} notify={(text) => data.setNotice(text)} /> : null}
      <StudioNav route={route} connecting={connecting} onGo={go} onConnect={connect} />
      <NoticeLine notice={state.notice} pending={state.pending} failed={state.failed} notify={(text) => data.setNotice(text)} />
      {document === null ? (
        <NoDocument unavailable={state.unavailable} onRetry={() => void data.flush()} />
      ) : (
        <StudioMain
          document={document}
          revision={state.revision}
          route={route}
          recentBoards={recent}
          listQuery={listQuery}
          onListQuery={setListQuery}
          search={search}
          camera={(boardId) => cameras.remembered(boardId)}
          onCameraRest={(boardId, view) => cameras.remember(boardId, view)}
          mediaUrl={client.mediaUrl}
          onGo={go}
          onOpenBoard={openBoard}
          onOpenMaterial={(id) => openReader({ id })}
          onOpenListed={openListed}
        />
      )}
      {reader === undefined || document === null ? null : (
        <MaterialReader
          key={`${reader.target.id}:${reader.back.length}`}
          document={document}
          target={reader.target}
          canGoBack={reader.back.length > 0}
          onBack={() => setReader((shown) => (shown === undefined || shown.back.length === 0 ? shown : { target: shown.back[shown.back.length - 1] as ReaderTarget, back: shown.back.slice(0, -1) }))}
          onClose={() => setReader(undefined)}
          onOpen={(target) => setReader((shown) => ({ target, back: shown === undefined ? [] : [...shown.back, shown.target] }))}
          mediaUrl={client.mediaUrl}
          saveAnnotation={saveAnnotation}
        />
      )}
      {searchDialog === undefined || searchedDocument === null ? null : (
        <WorkspaceSearchView
          document={searchedDocument}
          scope={searchDialog.scope}
          onScopeChange={(scope) => setSearchDialog({ ...searchDialog, scope })}
          search={search}
          documentVersion={state.revision}
          returnFocus={searchDialog.returnFocus}
          recentKeys={recentQueries}
          recentBoards={recent}
          {...(route.kind === 'board' ? { currentBoard: route.id } : {})}
          onClose={() => setSearchDialog(undefined)}
          onOpenMaterial={(id, key) => {
            rememberQuery(key);
            setSearchDialog(undefined);
            openListed(id);
          }}
          onOpenSection={(_sectionId, boardId) => {
            setSearchDialog(undefined);
            openBoard(boardId);
          }}
          onOpenBoard={(boardId, key) => {
            rememberQuery(key);
            setSearchDialog(undefined);
            openBoard(boardId);
          }}
        />
      )}
      {pairing === undefined ? null : <PairingDialog answer={pairing} onClose={() => setPairing(undefined)} />}
      {devicesOpen ? (
        <DevicesDialog
          client={client}
          session={session}
          mcpEnabled={config.mcp_enabled}
          onOpenMcp={() => {
            setDevicesOpen(false);
            setMcpOpen(true);
          }}
          onClose={() => setDevicesOpen(false)}
        />
      ) : null}
      {mcpOpen ? (
        <Suspense fallback={<p role="status">{OPENING_MCP_ACCESS}</p>}>
          <McpPanel session={session} onClose={() => setMcpOpen(false)} />
        </Suspense>
      ) : null}
    </div>
  );
}
