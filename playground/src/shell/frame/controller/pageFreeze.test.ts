import { afterEach, describe, expect, it } from 'vitest';
import { PageFreeze } from './pageFreeze';

function page() {
  const root = document.createElement('div');
  const field = document.createElement('input');
  const other = document.createElement('button');
  root.append(field, other);
  document.body.append(root);
  return { root, field, other };
}

afterEach(() => {
  document.body.replaceChildren();
});

describe('freezing the page', () => {
  it.each<[string, (parts: ReturnType<typeof page>) => void, 'field' | 'other']>([
    ['gives the focus back when it fell to the page meanwhile', ({ field }) => field.blur(), 'field'],
    ['leaves it where the user put it meanwhile', ({ other }) => other.focus(), 'other'],
  ])('around a synced save %s', (_case, meanwhile, focusedAfter) => {
    const parts = page();
    const freeze = new PageFreeze(() => parts.root, () => false);
    parts.field.focus();

    freeze.forSyncedSave(true);
    expect(parts.root.inert).toBe(true);
    meanwhile(parts);
    freeze.forSyncedSave(false);

    expect(parts.root.inert).toBe(false);
    expect(document.activeElement).toBe(parts[focusedAfter]);
  });

  it('stays frozen once closing has begun, whatever a synced save asks after', () => {
    const parts = page();
    let closing = false;
    const freeze = new PageFreeze(() => parts.root, () => closing);
    freeze.forSyncedSave(true);
    closing = true;
    freeze.setFrozen(true);
    freeze.forSyncedSave(false);
    expect(parts.root.inert).toBe(true);
  });
});
