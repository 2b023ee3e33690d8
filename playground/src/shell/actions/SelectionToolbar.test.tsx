import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { PropertiesAction } from './floatingTools';
import { type PropertiesContent, SelectionToolbar } from './SelectionToolbar';

afterEach(cleanup);

const CONTENT: PropertiesContent = {
  heading: 'Placement',
  fields: [{ key: 'x', label: 'X', accessibleName: 'Placement x', value: 12.5, min: -100_000, max: 100_000 }],
  buttons: [{ label: 'Bring to front', enabled: true, action: { type: 'fitSelection' } }],
};

function Harness({ calls }: { readonly calls: string[] }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <SelectionToolbar
        place={{ x: 300, y: 200, tonePickerAbove: false }}
        count={1}
        stackable={false}
        tonePicker={(above) => <span data-testid="tones">{above ? 'above' : 'below'}</span>}
        onAction={(action) => calls.push(action)}
        properties={open ? CONTENT : undefined}
        onPropertiesOpen={setOpen}
        onGeometryEdit={(key, value) => calls.push(`${key}=${value}`)}
        onGeometryScrub={() => undefined}
        onPropertiesAction={(action: PropertiesAction) => calls.push(action.type)}
      />
      <button type="button">Elsewhere</button>
    </>
  );
}

describe('SelectionToolbar', () => {
  it('runs its buttons and opens the properties of one placement', async () => {
    const calls: string[] = [];
    render(<Harness calls={calls} />);
    const user = userEvent.setup();
    expect(screen.getByRole('region', { name: 'Selection inspector' }).className).toBe('selection-tools floating-surface');
    expect(screen.getByTestId('tones').textContent).toBe('below');
    await user.click(screen.getByRole('button', { name: 'Reuse' }));
    const toggle = screen.getByRole('button', { name: 'Placement properties' });
    await user.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(document.getElementById('placement-properties-panel')?.className).toBe('geometry-popover floating-surface');
    expect(screen.getByRole('heading').textContent).toBe('Placement');
    await user.click(screen.getByRole('button', { name: 'Bring to front' }));
    expect(calls).toEqual(['reuse', 'fitSelection']);
  });

  it('closes the properties on Escape, focusing their button, and when the focus leaves', async () => {
    render(<Harness calls={[]} />);
    const user = userEvent.setup();
    const toggle = screen.getByRole('button', { name: 'Placement properties' });
    await user.click(toggle);
    const field = screen.getByRole('spinbutton', { name: 'Placement x' });
    field.focus();
    const escape = fireEvent.keyDown(field, { key: 'Escape' });
    expect(escape).toBe(false);
    expect(document.getElementById('placement-properties-panel')).toBeNull();
    expect(document.activeElement).toBe(toggle);

    await user.click(toggle);
    await user.click(screen.getByRole('button', { name: 'Elsewhere' }));
    expect(document.getElementById('placement-properties-panel')).toBeNull();
  });
});
