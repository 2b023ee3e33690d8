// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { pushScreen, type ScreenHistory } from '../../board/navigation';
import type { WorkspaceDocument } from '../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import type { RunMode } from '../runMode';
import { INBOX, OVERVIEW, boardEntry, startScreen, steppedHistory } from './screens';

const titled = buildDocument({ boardTitle: 'Field notes' });
const untouched = buildDocument({ boardTitle: '' });
const withCard = buildDocument({
  boardTitle: '',
  objects: byId(buildMaterial('note', 'n')),
  placements: [buildPlacement('p', 'n')],
});

describe('startScreen', () => {
  it.each<[string, WorkspaceDocument, RunMode, string]>([
    ['a new, empty workspace on the overview', untouched, 'desktop', 'boards'],
    ['a desktop workspace without a remembered screen on its board', titled, 'desktop', 'board'],
    ['a root board with only a card on it', withCard, 'desktop', 'board'],
    ['a workspace left on the overview on the overview, even in desktop mode', { ...titled, lastScreen: 'boards' }, 'desktop', 'boards'],
    ['a browser study without a remembered screen or path on the overview', titled, 'browser-only', 'boards'],
    ['a browser study with a path on its board', { ...titled, boardTrail: ['root'] }, 'browser-only', 'board'],
    ['the benchmark on its board whatever was remembered', { ...titled, lastScreen: 'boards' }, 'benchmark', 'board'],
  ])('opens %s', (_, document, mode, kind) => {
    expect(startScreen(document, mode).kind).toBe(kind);
  });
});

describe('steppedHistory', () => {
  const boards = buildDocument({
    boardTitle: 'Root',
    boards: { kept: { boardTitle: 'Kept', placements: [], edges: [] } },
  });
  let history: ScreenHistory = { entries: [OVERVIEW], index: 0 };
  history = pushScreen(history, boardEntry('kept', ['kept']));
  history = pushScreen(history, boardEntry('deleted', ['deleted']));
  history = pushScreen(history, INBOX);

  it('skips boards deleted since they were visited', () => {
    expect(steppedHistory(history, -1, boards)?.index).toBe(1);
  });

  it('goes nowhere past either end', () => {
    expect(steppedHistory(history, 1, boards)).toBeUndefined();
    expect(steppedHistory({ entries: [boardEntry('deleted', [])], index: 0 }, -1, boards)).toBeUndefined();
  });
});
