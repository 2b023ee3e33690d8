// The list view of the board screen: the workspace's materials as a list of
// buttons that open them for reading, for windows too narrow for a canvas.

import { ExternalLink } from 'lucide-react';
import { useState } from 'react';
import { toneOf } from '../../board/cards';
import { LazyCardImage } from '../../media/CardImage';
import type { Id, WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import { LIST_PAGE_SIZE, listPage, type ListEntry } from './materialList';

const ICON_SIZE_PX = 14;

function Thumbnail({ material }: { readonly material: Material }) {
  return <LazyCardImage object={material} decorative className="mobile-reading-thumbnail" />;
}

function EntryButton({ entry, onOpen }: { readonly entry: ListEntry; readonly onOpen: (materialId: Id) => void }) {
  const { material } = entry;
  return (
    <button
      type="button"
      className="mobile-reading-entry"
      aria-label={`Open ${entry.title}`}
      data-tone={toneOf(material)}
      onClick={() => onOpen(material.id)}
    >
      {material.kind === 'image' ? <Thumbnail material={material} /> : null}
      {entry.plainNote ? (
        <span className="mobile-reading-text">{entry.text}</span>
      ) : (
        <>
          <span className="mobile-reading-title">
            {entry.title}
            <ExternalLink size={ICON_SIZE_PX} aria-hidden="true" />
          </span>
          {entry.text === '' ? null : <span className="mobile-reading-text">{entry.text}</span>}
        </>
      )}
    </button>
  );
}

export function MaterialList({ document, onOpen }: { readonly document: WorkspaceDocument; readonly onOpen: (materialId: Id) => void }) {
  const [shown, setShown] = useState(LIST_PAGE_SIZE);
  const page = listPage(document, shown);
  return (
    <div className="mobile-reading-list">
      <ul>
        {page.entries.map((entry) => (
          <li key={entry.material.id}>
            <EntryButton entry={entry} onOpen={onOpen} />
          </li>
        ))}
      </ul>
      {page.more ? (
        <button type="button" className="mobile-reading-more" onClick={() => setShown((count) => count + LIST_PAGE_SIZE)}>
          Show more materials
        </button>
      ) : null}
    </div>
  );
}
