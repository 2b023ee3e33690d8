import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CardColorControl } from './ToneControls';

afterEach(cleanup);

function hintOf(button: HTMLElement): string | undefined {
  const id = button.getAttribute('aria-describedby') ?? '';
  return document.getElementById(id)?.textContent ?? undefined;
}

describe('card colour control', () => {
  it.each([
    ['sage', false, 'Card color · Moss'],
    ['sage', true, 'Card color · Mixed'],
    [undefined, false, 'Card color'],
  ] as const)('with tone %s (mixed %s) is hinted %j', (tone, mixed, hint) => {
    render(<CardColorControl tone={tone} mixed={mixed} opensAbove={false} onColor={() => undefined} />);
    expect(hintOf(screen.getByRole('button', { name: 'Card color' }))).toBe(hint);
  });

  it('opens on the current tone, and choosing one closes the panel and gives the focus back', () => {
    const onColor = vi.fn();
    render(<CardColorControl tone="iris" mixed={false} opensAbove onColor={onColor} />);
    const button = screen.getByRole('button', { name: 'Card color' });
    fireEvent.click(button);
    const panel = screen.getByRole('group', { name: 'Card colors' });
    expect(panel.classList).toContain('opens-above');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Iris' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clay' }));
    expect(onColor).toHaveBeenCalledWith('clay');
    expect(screen.queryByRole('group', { name: 'Card colors' })).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it.each([
    ['Default', undefined],
    ['Escape', 'not called'],
  ])('%s closes the panel', (how, sent) => {
    const onColor = vi.fn();
    render(<CardColorControl tone="iris" mixed={false} opensAbove={false} onColor={onColor} />);
    fireEvent.click(screen.getByRole('button', { name: 'Card color' }));
    if (how === 'Escape') fireEvent.keyDown(screen.getByRole('group', { name: 'Card colors' }), { key: 'Escape' });
    else fireEvent.click(screen.getByRole('button', { name: 'Default' }));
    expect(screen.queryByRole('group', { name: 'Card colors' })).toBeNull();
    if (sent === 'not called') expect(onColor).not.toHaveBeenCalled();
    else expect(onColor).toHaveBeenCalledWith(undefined);
  });
});
