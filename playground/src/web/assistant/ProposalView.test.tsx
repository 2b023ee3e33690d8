import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readProposal, type McpProposal } from './mcpRecords';
import { ProposalView } from './ProposalView';

afterEach(() => cleanup());

const projects = [{ id: 'proj-a', title: 'Rivers' }];

/** A proposal as the server sends it, read the way the panel reads it. */
function proposalWith(actions: unknown[], state = 'pending'): McpProposal {
  const proposal = readProposal({ id: 'p1', label: 'Tidy up', project_id: 'proj-a', state, checksum: 'c1', actions });
  if (proposal === null) throw new Error('The fixture is not a proposal');
  return proposal;
}

/** Each action's lines as a reader meets them: headings, paragraphs and preformatted text. */
function shownLines(item: HTMLElement): string[] {
  return [...item.querySelectorAll('p, h4, pre')].map((line) => line.textContent ?? '');
}

describe('ProposalView actions', () => {
  it.each([
    {
      name: 'a new note with a linked material',
      action: { type: 'add_note', object_id: 'n1', board: 'Reading', title: 'Summary', source: 'Field report', body: 'Line one\n  indented' },
      id: 'n1',
      lines: ['New note · Reading', 'Summary', 'Linked material: Field report', 'Line one\n  indented'],
    },
    {
      name: 'a new note without a source',
      action: { type: 'add_note', object_id: 'n2', board: 'Inbox', title: 'Idea', body: 'Body' },
      id: 'n2',
      lines: ['New note · Inbox', 'Idea', 'Body'],
    },
    {
      name: 'an edited note',
      action: { type: 'edit_note', object_id: 'n3', previous_title: 'Old', previous_body: 'Was', title: 'New', body: 'Is' },
      id: 'n3',
      lines: ['Edit note', 'Current text', 'Old', 'Was', 'Proposed text', 'New', 'Is'],
    },
    {
      name: 'a labelled relationship',
      action: { type: 'add_relationship', relationship_id: 'r1', from_title: 'Dam', to_title: 'Flood', label: 'prevents', relationship_type: 'causes_by' },
      id: 'r1',
      lines: ['New relationship', 'Dam → Flood', 'prevents'],
    },
    {
      name: 'a relationship known only by its type',
      action: { type: 'add_relationship', relationship_id: 'r2', from_title: 'A', to_title: 'B', relationship_type: 'is_part_of' },
      id: 'r2',
      lines: ['New relationship', 'A → B', 'is part of'],
    },
    {
      name: 'a kind of change this client does not know',
      action: { type: 'move_card', object_id: 'c9' },
      id: 'c9',
      lines: ['move_card'],
    },
  ])('shows $name', ({ action, id, lines }) => {
    render(<ProposalView proposal={proposalWith([action])} projects={projects} running={false} onReview={() => {}} />);
    const item = screen.getByRole('listitem');
    expect(item.dataset.actionId).toBe(id);
    expect(shownLines(item)).toEqual(lines);
  });

  it('keeps the actions in the order the client sent them and puts edits in labelled sections', () => {
    const actions = [
      { type: 'add_relationship', relationship_id: 'r1', from_title: 'A', to_title: 'B', relationship_type: 'x' },
      { type: 'edit_note', object_id: 'n1', previous_title: 'Old', previous_body: '', title: 'New', body: '' },
      { type: 'add_note', object_id: 'n2', board: 'B', title: 'T', body: '' },
    ];
    render(<ProposalView proposal={proposalWith(actions)} projects={projects} running={false} onReview={() => {}} />);
    expect(screen.getAllByRole('listitem').map((item) => item.dataset.actionId)).toEqual(['r1', 'n1', 'n2']);
    expect(within(screen.getByRole('region', { name: 'Current text' })).getByText('Old')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'Proposed text' })).getByText('New')).toBeTruthy();
  });
});

describe('ProposalView review state', () => {
  it.each([
    ['approved', 'Approved. The client can apply this version.'],
    ['stale', 'The workspace or permission changed. This proposal needs a new review.'],
    ['applied', 'Applied to the workspace.'],
    ['declined', 'Declined.'],
    ['withdrawn', 'Declined.'],
  ])('a %s proposal reads "%s" and cannot be reviewed again', (state, line) => {
    render(<ProposalView proposal={proposalWith([], state)} projects={projects} running={false} onReview={() => {}} />);
    expect(screen.getByRole('status').textContent).toBe(line);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('offers both decisions on a pending proposal, disabled while an action runs', () => {
    const onReview = vi.fn();
    const { rerender } = render(<ProposalView proposal={proposalWith([])} projects={projects} running={false} onReview={onReview} />);
    expect(screen.getByText('Tidy up · Rivers')).toBeTruthy();
    screen.getByRole('button', { name: 'Decline proposal' }).click();
    screen.getByRole('button', { name: 'Approve proposal' }).click();
    expect(onReview.mock.calls).toEqual([[false], [true]]);

    rerender(<ProposalView proposal={proposalWith([])} projects={projects} running onReview={onReview} />);
    expect(screen.getAllByRole('button').map((button) => (button as HTMLButtonElement).disabled)).toEqual([true, true]);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
