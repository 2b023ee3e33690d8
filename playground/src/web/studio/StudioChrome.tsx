// The studio's header and its navigation: the library's title, the search,
// refresh, capture, devices and sign-out buttons, and the links between the
// boards, the Inbox and the Library.

import { Search } from 'lucide-react';
import type { MouseEvent, ReactNode, RefObject } from 'react';
import { isPlainLeftClick } from '../../board/navigation';
import type { Session } from '../data/types';
import type { StudioRoute } from './studioRoutes';

const ICON_SIZE_PX = 16;

export interface StudioHeaderProps {
  readonly session: Session;
  readonly documentLoaded: boolean;
  readonly composerOpen: boolean;
  readonly searchButtonRef: RefObject<HTMLButtonElement | null>;
  readonly onSearch: () => void;
  readonly onRefresh: () => void;
  readonly onCapture: () => void;
  readonly onDevices: () => void;
  readonly onSignOut: () => void;
}

export function StudioHeader(props: StudioHeaderProps) {
  return (
    <header className="studio-header">
      <span className="studio-wordmark">Mivora</span>
      <h1 className="studio-library-title">{props.session.title}</h1>
      <div className="studio-header-actions">
        <button ref={props.searchButtonRef} type="button" className="studio-button" aria-label="Search workspace" title="Search (Ctrl+K)" disabled={!props.documentLoaded} onClick={props.onSearch}>
          <Search size={ICON_SIZE_PX} aria-hidden="true" />
        </button>
        <button type="button" className="studio-button" onClick={props.onRefresh}>
          Refresh workspace
        </button>
        <button type="button" className="studio-button" aria-expanded={props.composerOpen} onClick={props.onCapture}>
          Capture
        </button>
        <button type="button" className="studio-button" onClick={props.onDevices}>
          Devices and recovery
        </button>
        <button type="button" className="studio-button" aria-label={`Sign out ${props.session.handle}`} onClick={props.onSignOut}>
          Sign out
        </button>
      </div>
    </header>
  );
}

/** A link of the studio: a plain left click stays in the page, any other click is the browser's. */
export function StudioLink({ href, current = false, onGo, children }: { readonly href: string; readonly current?: boolean; readonly onGo: () => void; readonly children: ReactNode }) {
  const go = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isPlainLeftClick(event)) return;
    event.preventDefault();
    onGo();
  };
  return (
    <a href={href} className="studio-nav-link" aria-current={current ? 'page' : undefined} onClick={go}>
      {children}
    </a>
  );
}

export interface StudioNavProps {
  readonly route: StudioRoute;
  readonly connecting: boolean;
  readonly onGo: (route: StudioRoute) => void;
  readonly onConnect: () => void;
}

export function StudioNav({ route, connecting, onGo, onConnect }: StudioNavProps) {
  const onBoards = route.kind === 'boards' || route.kind === 'board';
  return (
    <nav className="studio-nav" aria-label="Workspace">
      <StudioLink href="/boards" current={onBoards} onGo={() => onGo({ kind: 'boards' })}>
        Boards
      </StudioLink>
      <StudioLink href="/inbox" current={route.kind === 'inbox'} onGo={() => onGo({ kind: 'inbox' })}>
        Inbox
      </StudioLink>
      <StudioLink href="/library" current={route.kind === 'library'} onGo={() => onGo({ kind: 'library' })}>
        Library
      </StudioLink>
      <button type="button" className="studio-button" disabled={connecting} onClick={onConnect}>
        Connect computer
      </button>
    </nav>
  );
}
