import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { ConnectionToolbar, LinkingHint, StackProposalHint } from './ConnectionTools';

afterEach(cleanup);

function renderToolbar(label = 'supports') {
  const calls: string[] = [];
  const windowKeys: string[] = [];
  const onWindowKey = (event: KeyboardEvent) => {
    if (!event.defaultPrevented) windowKeys.push(event.key);
  };
  window.addEventListener('keydown', onWindowKey);
  render(
    <ConnectionToolbar
      fromTitle=""
      toTitle="Harbour map"
      label={label}
      hasRelationship={false}
      onMoveEnd={(end) => calls.push(`move ${end}`)}
      onCommitLabel={(text) => calls.push(`label ${text}`)}
      onEditRelationship={() => calls.push('relationship')}
      onRemove={() => calls.push('remove')}
    />,
  );
  return { calls, windowKeys, stop: () => window.removeEventListener('keydown', onWindowKey) };
}

describe('ConnectionToolbar', () => {
  it('reconnects either end and removes the line', async () => {
    const { calls, stop } = renderToolbar();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Reconnect start from Untitled' }));
    await user.click(screen.getByRole('button', { name: 'Reconnect end to Harbour map' }));
    await user.click(screen.getByRole('button', { name: 'Remove connection' }));
    expect(calls).toEqual(['move from', 'move to', 'remove']);
    expect(screen.queryByRole('button', { name: 'Edit material relationship' })).toBeNull();
    stop();
  });

  it('commits a changed label trimmed when Enter leaves the field', async () => {
    const { calls, stop } = renderToolbar();
    const user = userEvent.setup();
    const field = screen.getByRole('textbox', { name: 'Connection label' });
    await user.clear(field);
    await user.type(field, '  contradicts {Enter}');
    expect(document.activeElement).not.toBe(field);
    expect(calls).toEqual(['label contradicts']);
    expect(field).toHaveProperty('value', 'contradicts');
    stop();
  });

  it('restores the label on Escape without the window seeing the key', async () => {
    const { calls, windowKeys, stop } = renderToolbar();
    const user = userEvent.setup();
    const field = screen.getByRole('textbox', { name: 'Connection label' });
    await user.type(field, ' more');
    await user.keyboard('{Escape}');
    expect(field).toHaveProperty('value', 'supports');
    expect(calls).toEqual([]);
    expect(windowKeys).not.toContain('Escape');
    stop();
  });
});

describe('the hints shown while a tool waits', () => {
  it('cancels linking from its hint', async () => {
    const calls: string[] = [];
    render(<LinkingHint movingEnd onCancel={() => calls.push('cancel')} />);
    expect(screen.getByRole('status').textContent).toContain('Choose a new block or connection point for this end.');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Cancel connection' }));
    expect(calls).toEqual(['cancel']);
  });

  it('confirms or dismisses a proposed stack', async () => {
    const calls: string[] = [];
    render(<StackProposalHint targetTitle="" onConfirm={() => calls.push('stack')} onDismiss={() => calls.push('keep')} />);
    expect(screen.getByRole('status').textContent).toContain('Stack with this item?');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Confirm stack' }));
    await user.click(screen.getByRole('button', { name: 'Keep items separate' }));
    expect(calls).toEqual(['stack', 'keep']);
  });
});
