import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Switch, type SwitchProps } from './Switch';

afterEach(cleanup);

function Controlled(props: Partial<SwitchProps>) {
  const [checked, setChecked] = useState(false);
  return (
    <Switch
      label="Automatic link previews"
      checked={checked}
      onChange={(next) => {
        props.onChange?.(next);
        setChecked(next);
      }}
      disabled={props.disabled}
      tone={props.tone}
    />
  );
}

describe('Switch', () => {
  it('is a checkbox with the switch role, named by its label, with the track hidden from assistive technology', () => {
    render(<Switch label="Snap to grid" checked onChange={() => {}} tone="dark" />);
    const control = screen.getByRole('switch', { name: 'Snap to grid' });
    expect(control).toHaveProperty('type', 'checkbox');
    expect(control).toHaveProperty('checked', true);
    const root = control.parentElement as HTMLElement;
    expect(root.className).toBe('mivora-switch');
    expect(root.dataset.tone).toBe('dark');
    const track = control.nextElementSibling as HTMLElement;
    expect(track.className).toBe('mivora-switch-track');
    expect(track.getAttribute('aria-hidden')).toBe('true');
    expect(track.firstElementChild?.className).toBe('mivora-switch-thumb');
  });

  it('turns on and off with a click and with Space, reporting each new state', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} />);
    const control = screen.getByRole('switch');
    expect((control.parentElement as HTMLElement).dataset.tone).toBe('light');
    await user.click(control);
    expect(control).toHaveProperty('checked', true);
    await user.keyboard(' ');
    expect(control).toHaveProperty('checked', false);
    expect(onChange.mock.calls).toEqual([[true], [false]]);
  });

  it('stays as its owner says when the owner does not follow the change', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Switch label="Snap to grid" checked={false} onChange={onChange} />);
    await user.click(screen.getByRole('switch'));
    expect(onChange).toHaveBeenCalledWith(true);
    expect(screen.getByRole('switch')).toHaveProperty('checked', false);
  });

  it('ignores clicks and keys while disabled', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Controlled onChange={onChange} disabled />);
    const control = screen.getByRole('switch');
    expect(control).toHaveProperty('disabled', true);
    await user.click(control);
    await user.tab();
    await user.keyboard(' ');
    expect(onChange).not.toHaveBeenCalled();
    expect(control).toHaveProperty('checked', false);
  });
});
