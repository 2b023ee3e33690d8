import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { buildMaterial, buildPlacement, byId } from '../model/testing';
import { newDocument, type WorkspaceDocument } from '../model/document';
import { installDialogSupport } from '../shell/controls/testSupport';
import type { EngineId } from './engineInput';
import { nextFrame, renderCanvas } from './testing/canvasHarness';
import { installCanvasStubs } from './testing/jsdomStubs';

beforeAll(() => {
  installCanvasStubs();
  installDialogSupport();
});
afterEach(cleanup);

const EXCERPT_BOARD: WorkspaceDocument = {
  ...newDocument(),
  placements: [buildPlacement('p-quote', 'quote', { x: 40, y: 40, w: 340, h: 205 })],
  objects: byId(
    buildMaterial('source', 'article', { title: 'An article' }),
    buildMaterial('excerpt', 'quote', { title: 'A quotation', body: 'Quoted words', sourceId: 'article', locator: 'p. 3' }),
  ),
};

describe.each<EngineId>(['dom', 'flow'])('card controls on the %s canvas', (engine) => {
  it('hand an excerpt’s source action to the window instead of opening the excerpt', async () => {
    const openReference = vi.fn();
    const open = vi.fn();
    renderCanvas(engine, EXCERPT_BOARD, { x: 0, y: 0, zoom: 1 }, undefined, { openReference, open });
    await nextFrame();
    fireEvent.click(await screen.findByRole('button', { name: 'Open source p. 3' }));
    expect(openReference).toHaveBeenCalledWith('quote', true, 'open');
    expect(open).not.toHaveBeenCalled();
  });
});
