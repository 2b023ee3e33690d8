// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildCard } from '../../board/testing';
import type { WorkspaceDocument } from '../../model/document';
import { CommandReducer } from '../../model/reducer';
import { buildColumn, buildDocument, buildMaterial } from '../../model/testing';
import {
  type CapturedMaterial,
  droppedFileSpot,
  importDestination,
  importFailureMessage,
  pageImageCommand,
  pageImageRefusal,
  pasteText,
  pastePoint,
  slotFileCheck,
  voiceNoteDestination,
} from './materialsFromOutside';
import { buildActionBoard, buildActionContext as context } from './testing';

const MIB = 1024 * 1024;

function columnBoard(): WorkspaceDocument {
  return buildActionBoard({
    boardTitle: 'Field study',
    cards: [buildCard('a')],
    sections: [buildColumn('col', ['a'], { title: 'Leads', x: 0, y: 0, w: 300 })],
  });
}

/** A stand-in for the capture rule: a lone https link is a bookmark, anything else a note. */
const captured: CapturedMaterial = ({ id, body }) =>
  /^https:\/\/\S+$/.test(body.trim())
    ? buildMaterial('source', id, { url: body.trim(), role: 'Bookmark' })
    : buildMaterial('note', id, { body, role: 'Inbox note', tone: 'cream' });

describe('dropped and imported files', () => {
  it('steps each further dropped file by (28, 36) and its column position by one', () => {
    const spots = [0, 1, 2].map((index) => droppedFileSpot({ x: 100, y: 200 }, index, 4));
    expect(spots).toEqual([
      { point: { x: 100, y: 200 }, columnIndex: 4 },
      { point: { x: 128, y: 236 }, columnIndex: 5 },
      { point: { x: 156, y: 272 }, columnIndex: 6 },
    ]);
    expect(droppedFileSpot({ x: 0, y: 0 }, 2, undefined)).toEqual({ point: { x: 56, y: 72 } });
  });

  it('names every file that failed in one message', () => {
    expect(importFailureMessage(['a.pdf', 'b.mov'])).toBe('Could not import a.pdf, b.mov.');
    expect(importFailureMessage([])).toBeUndefined();
  });

  it('files an import made over a column into it, under the board and column names', () => {
    expect(importDestination(columnBoard(), { x: 20, y: 150 })).toEqual({
      boardId: 'root',
      name: 'Field study',
      point: { x: 20, y: 150 },
      sectionId: 'col',
      sectionIndex: 1,
    });
    expect(importDestination(buildDocument({ boardTitle: '' }), { x: 0, y: 0 }).name).toBe('Board');
  });
});

describe('images kept in the page', () => {
  it.each([
    ['a PDF', { name: 'a.pdf', type: 'application/pdf', size: 10 }, 'Choose an image for this board study. Other file types are planned.'],
    ['an image over 5 MiB', { name: 'a.png', type: 'image/png', size: 5 * MIB + 1 }, 'Choose an image up to 5 MB.'],
    ['an image of exactly 5 MiB', { name: 'a.png', type: 'image/png', size: 5 * MIB }, undefined],
  ])('checks %s', (_name, file, expected) => {
    expect(pageImageRefusal(file)).toBe(expected);
  });

  it('adds the image under its file name', () => {
    const start = columnBoard();
    const destination = importDestination(start, { x: 600, y: 10 });
    const { command, placementId } = pageImageCommand('img', { name: 'map.png', type: 'image/png', size: 3 }, 'data:image/png;base64,AA==', destination);
    const after = CommandReducer(start, command);
    expect(after.objects['img']).toEqual({
      id: 'img',
      kind: 'image',
      title: 'map.png',
      body: 'map.png',
      role: 'Personal image',
      image: 'data:image/png;base64,AA==',
    });
    expect(after.placements.find((each) => each.id === placementId)).toMatchObject({ x: 600, y: 10, w: 460, h: 350 });
  });
});

describe('pasted text', () => {
  it('pastes off the view centre', () => {
    expect(pastePoint(context(buildDocument()))).toEqual({ x: 350, y: 290 });
  });

  it('keeps the first 500,000 characters of a long paste in a note', () => {
    const start = buildDocument();
    const result = pasteText(context(start), 'x'.repeat(600_000), { x: 5, y: 6 }, captured);
    const after = CommandReducer(start, result.command!);
    expect(after.objects['id-1']).toMatchObject({ kind: 'note', role: 'Note' });
    expect(after.objects['id-1']?.body).toHaveLength(500_000);
    expect(after.placements[0]).toMatchObject({ id: 'p-id-1', x: 5, y: 6, w: 315, h: 180 });
    expect(result).toMatchObject({ selection: ['p-id-1'], requestLinkPreview: 'id-1' });
  });

  it('cuts a long paste before an emoji that straddles the limit, not through it', () => {
    const result = pasteText(context(buildDocument()), `${'x'.repeat(499_999)}\u{1F30A}tail`, { x: 0, y: 0 }, captured);
    expect(result.command).toMatchObject({ object: { body: 'x'.repeat(499_999) } });
  });

  it('pastes a lone link as a bookmark, into the column under the point', () => {
    const result = pasteText(context(columnBoard()), ' https://example.org/a ', { x: 20, y: 150 }, captured);
    expect(result.command).toMatchObject({ object: { kind: 'source', role: 'Bookmark' }, sectionId: 'col', sectionIndex: 1 });
  });
});

describe('files for an empty card slot', () => {
  const imageCard = buildMaterial('image', 'slot', { slot: true });
  const fileCard = buildMaterial('source', 'slot', { slot: true });
  const png = { name: 'a.png', type: 'image/png', size: 10 };
  const pdf = { name: 'a.pdf', type: 'application/pdf', size: 10 };

  it.each([
    ['a material that is gone', undefined, png, false, { accept: false }],
    ['a non-image for an image card', imageCard, pdf, true, { accept: false }],
    ['any file on the desktop', fileCard, pdf, true, { accept: true }],
    ['a file card in a browser', fileCard, pdf, false, { accept: false, message: 'Attach files in Mivora for desktop.' }],
    ['a large image in a browser', imageCard, { ...png, size: 6 * MIB }, false, { accept: false, message: 'Choose an image up to 5 MB.' }],
    ['an image in a browser', imageCard, png, false, { accept: true }],
  ] as const)('handles %s', (_name, material, file, desktop, expected) => {
    expect(slotFileCheck(material, file, desktop)).toEqual(expected);
  });
});

describe('voice note destination', () => {
  it('names the board and the column the note will land in', () => {
    const result = voiceNoteDestination(context(columnBoard()), { x: 20, y: 150 });
    expect(result).toEqual({
      destination: {
        id: 'id-1',
        boardId: 'root',
        sectionId: 'col',
        index: 1,
        name: 'Field study / Leads',
        placement: { id: 'p-id-1', objectId: 'id-1', x: 20, y: 150, w: 315, h: 145, rotation: 0 },
      },
    });
  });

  it('asks for a board first in a workspace without one', () => {
    expect(voiceNoteDestination(context(buildDocument({ boardTitle: '' })), { x: 0, y: 0 })).toEqual({
      refusal: 'Open a board to choose where to save the voice note.',
    });
  });
});
