import type { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { materialLink } from '../../../model/document';
import type { Material } from '../../../model/material';
import { buildDocument, buildMaterial, byId } from '../../../model/testing';
import { installDialogSupport } from '../../controls/testSupport';
import { MaterialReader } from './MaterialDialogs';

beforeAll(installDialogSupport);
afterEach(cleanup);

function openReader(material: Material) {
  const drafts: Partial<Material>[] = [];
  const onReference = vi.fn();
  render(
    <MaterialReader
      document={buildDocument({ objects: byId(material, buildMaterial('note', 'other')) })}
      material={material}
      editing={{ beginText: vi.fn(), draftText: (_id, fields) => drafts.push(fields), endText: vi.fn() }}
      onOpenInEditor={vi.fn()}
      onReference={onReference}
      onOptions={vi.fn()}
      onClose={vi.fn()}
    />,
  );
  return { drafts, onReference };
}

function typeAtEnd(box: HTMLElement, text: string) {
  act(() => {
    (box as HTMLElement & { editor: Editor }).editor.chain().focus('end').insertContent(text).run();
  });
}

describe('the reader’s text', () => {
  it('edits a document as rich text and opens internal links through the reference path', () => {
    const { drafts, onReference } = openReader(buildMaterial('document', 'doc', { body: `See [other](${materialLink('other')})` }));
    const box = screen.getByRole('textbox', { name: 'Document text' });
    fireEvent.click(box.querySelector('a')!);
    expect(onReference).toHaveBeenCalledWith('other', false);
    typeAtEnd(box, ' now');
    expect(drafts.at(-1)?.richText).toBeDefined();
  });

  it('edits an image’s description as plain body only, since only notes and documents hold rich text', () => {
    const { drafts } = openReader(buildMaterial('image', 'img', { body: 'A **pier**' }));
    typeAtEnd(screen.getByRole('textbox', { name: 'Note text' }), ' at dusk');
    expect(drafts.at(-1)).toEqual({ body: 'A **pier at dusk**' });
  });
});
