import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import { articleSelector, type EvidenceSelector, type Material, type SourceRevision } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import { buildDocument, buildMaterial, buildRevision, byId } from '../../../model/testing';
import { EMPTY_UNDO_HISTORY, recordUndoStep, undo, type UndoHistory } from '../../../model/undo';
import { SourceHeading } from './SourceHeading';

const URL = 'https://example.org/heron';
const reference = buildMaterial('source', 'src', { title: 'example.org', url: URL, role: 'Bookmark', activeRevisionId: 'rev' });
const version = buildRevision('rev', 'src', { title: 'The heron at the weir', kind: 'article', text: 'The heron waited by the weir.' });
const target = articleSelector(version.text ?? '', 4, 9) as EvidenceSelector;

afterEach(cleanup);

/** The heading over a real reducer, committing one undo step per changing command as the window does. */
function Workspace({ start, log }: { readonly start: WorkspaceDocument; readonly log: { document: WorkspaceDocument; history: UndoHistory; commands: Command[] } }) {
  const [document, setDocument] = useState(start);
  log.document = document;
  const onCommand = (command: Command) => {
    log.commands.push(command);
    const next = CommandReducer(log.document, command);
    if (next === log.document) return false;
    log.history = recordUndoStep(log.history, log.document);
    setDocument(next);
    return true;
  };
  const material = document.objects.src as Material;
  return <SourceHeading material={material} revision={document.sourceRevisions?.rev} target={undefined} onCommand={onCommand} />;
}

function showReference(material: Material = reference) {
  const log = { document: buildDocument(), history: EMPTY_UNDO_HISTORY, commands: [] as Command[] };
  const start = buildDocument({ objects: byId(material), sourceRevisions: byId(version) });
  render(<Workspace start={start} log={log} />);
  return log;
}

function editTitle(): HTMLInputElement {
  fireEvent.click(screen.getByRole('button', { name: 'Edit reference title' }));
  return screen.getByRole('textbox', { name: 'Reference title' }) as HTMLInputElement;
}

describe('the heading of a source that is not edited in place', () => {
  const cases: readonly [string, Material, SourceRevision | undefined, EvidenceSelector | undefined, string][] = [
    ['a web reference opened on a passage shows the version it belongs to', reference, version, target, 'The heron at the weir'],
    ['a pinned passage whose version is gone falls back to the material', reference, undefined, target, 'example.org'],
    ['a source without an address shows its own title', buildMaterial('source', 'src', { title: 'Field diary' }), version, undefined, 'Field diary'],
    ['a PDF shows its own title, not its version\u2019s', buildMaterial('pdf', 'src', { title: 'Survey.pdf' }), version, undefined, 'Survey.pdf'],
    ['an untitled source reads Untitled', buildMaterial('source', 'src', { title: '' }), undefined, undefined, 'Untitled'],
  ];
  it.each(cases)('%s', (_name, material, revision, shownTarget, heading) => {
    render(<SourceHeading material={material} revision={revision} target={shownTarget} onCommand={() => true} />);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(heading);
    expect(screen.queryByRole('button', { name: 'Edit reference title' })).toBeNull();
  });

  it('only shows the title of a web reference where the document cannot be changed', () => {
    render(<SourceHeading material={reference} revision={version} target={undefined} />);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('example.org');
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('renaming a web reference from its heading', () => {
  it('saves the trimmed title on Enter as one undo step and returns to the button', () => {
    const log = showReference();
    const field = editTitle();
    expect(field.value).toBe('example.org');
    expect(field.maxLength).toBe(160);
    fireEvent.change(field, { target: { value: '  Herons of the weir  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(log.commands).toEqual([{ type: 'edit', id: 'src', fields: { title: 'Herons of the weir' } }]);
    expect(log.document.objects.src?.title).toBe('Herons of the weir');
    const button = screen.getByRole('button', { name: 'Edit reference title' });
    expect(button.textContent).toBe('Herons of the weir');
    expect(window.document.activeElement).toBe(button);
    expect(log.history.past).toHaveLength(1);
    const back = undo(log.history, log.document);
    expect(back?.document.objects.src?.title).toBe('example.org');
    expect(back?.document.objects.src?.url).toBe(URL);
  });

  const leftAlone: readonly [string, string, 'Enter' | 'Escape'][] = [
    ['Escape cancels a changed draft', 'Herons of the weir', 'Escape'],
    ['a blank title is not saved', '   ', 'Enter'],
    ['an unchanged title, even padded, is not saved', ' example.org ', 'Enter'],
  ];
  it.each(leftAlone)('%s', (_name, typed, key) => {
    const log = showReference();
    const field = editTitle();
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key });
    // The field going away must not commit what the key settled.
    fireEvent.blur(field);
    expect(log.commands).toEqual([]);
    expect(log.document.objects.src?.title).toBe('example.org');
    expect(screen.getByRole('button', { name: 'Edit reference title' }).textContent).toBe('example.org');
  });

  it('keeps the key that settles the edit from reaching the dialog around it', () => {
    showReference();
    let reachedDialog = 0;
    const dialogKeys = () => (reachedDialog += 1);
    window.document.body.addEventListener('keydown', dialogKeys);
    fireEvent.keyDown(editTitle(), { key: 'Escape' });
    fireEvent.keyDown(editTitle(), { key: 'Enter' });
    window.document.body.removeEventListener('keydown', dialogKeys);
    expect(reachedDialog).toBe(0);
  });

  it('saves the draft when the field loses focus, as a rename field does', () => {
    const log = showReference();
    const field = editTitle();
    fireEvent.change(field, { target: { value: 'Heron survey' } });
    act(() => field.blur());
    expect(log.document.objects.src?.title).toBe('Heron survey');
  });

  it('leaves an older title over the limit as it was rather than cutting it', () => {
    const long = 'w'.repeat(170);
    const log = showReference({ ...reference, title: long });
    const field = editTitle();
    fireEvent.change(field, { target: { value: `${long.slice(0, 165)}` } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(log.commands).toEqual([]);
    expect(log.document.objects.src?.title).toBe(long);
  });
});
