import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import { articleSelector, type Material, type SourceRevision } from '../../../model/material';
import { ArticleCopy, SourceLinks, articlePassage, metadataLine, sourceVersions } from './SourceReaderParts';

const TEXT = 'The heron waited by the weir. Then it flew upstream.';

function version(id: string, capturedAt: string): SourceRevision {
  return { id, sourceId: 'src', title: 'Article', capturedAt, kind: 'article', text: TEXT };
}

const material: Material = { id: 'src', kind: 'source', title: 'Heron', url: 'https://example.org/heron' } as Material;

function documentWith(revisions: readonly SourceRevision[]): WorkspaceDocument {
  return { version: 1, objects: { src: material }, sourceRevisions: Object.fromEntries(revisions.map((each) => [each.id, each])), placements: [], edges: [] } as unknown as WorkspaceDocument;
}

afterEach(cleanup);

describe('the source reader around its version', () => {
  it('lists versions newest first and joins the metadata present', () => {
    const versions = [version('a', '2026-01-01T10:00:00Z'), version('c', '2026-03-01T10:00:00Z'), version('b', '2026-02-01T10:00:00Z')];
    expect(sourceVersions(documentWith(versions), 'src').map((each) => each.id)).toEqual(['c', 'b', 'a']);
    expect(metadataLine({ ...material, sourceMetadata: { author: 'A. Reed', publisher: ' ', published: '2024' } }, undefined)).toBe('A. Reed · 2024');
    expect(metadataLine(material, { ...version('a', 'x'), metadata: { publisher: 'River Press' } })).toBe('River Press');
  });

  it('offers the version chooser for one version that is not shown, and not for one that is', () => {
    const only = [version('a', '2026-01-01T10:00:00Z')];
    const { rerender } = render(<SourceLinks document={documentWith(only)} material={material} revision={undefined} target={undefined} onVersion={() => undefined} />);
    expect(screen.getByRole('combobox', { name: 'Saved source version' })).toBeTruthy();
    rerender(<SourceLinks document={documentWith(only)} material={material} revision={only[0]} target={undefined} onVersion={() => undefined} />);
    expect(screen.queryByRole('combobox', { name: 'Saved source version' })).toBeNull();
  });

  it('says when a pinned version is gone and offers the current one', () => {
    const target = articleSelector(TEXT, 4, 9);
    render(<SourceLinks document={documentWith([])} material={{ ...material, activeRevisionId: 'a' }} revision={undefined} target={target} onVersion={() => undefined} />);
    expect(screen.getByText('The pinned source version is unavailable.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Open current source' })).toBeTruthy();
  });
});

describe('an article with a pinned passage', () => {
  it('marks the passage when it still selects the same text in the same context', () => {
    const target = articleSelector(TEXT, 4, 9);
    expect(articlePassage(TEXT, target)).toEqual({ start: 4, end: 9 });
    render(<ArticleCopy text={TEXT} target={target} />);
    expect(document.querySelector('.article-copy mark')?.textContent).toBe('heron');
  });

  it('shows the plain text with a notice when the passage moved', () => {
    const target = articleSelector(TEXT, 4, 9);
    const edited = `A ${TEXT}`;
    expect(articlePassage(edited, target)).toBe('unavailable');
    render(<ArticleCopy text={edited} target={target} />);
    expect(screen.getByText('This passage is unavailable in the saved text.')).toBeTruthy();
    expect(document.querySelector('.article-copy mark')).toBeNull();
  });
});
