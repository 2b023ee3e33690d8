// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createCameraStore } from './cameraStore';

const START = { x: 0, y: 0, zoom: 1 };
const MOVED = { x: 5, y: 0, zoom: 1.5 };

function watched() {
  const store = createCameraStore(START);
  const heard = { view: 0, rested: 0 };
  store.subscribe(() => (heard.view += 1));
  store.subscribeRested(() => (heard.rested += 1));
  return { store, heard };
}

describe('the camera store', () => {
  it('tells view and rested readers apart through an ease', () => {
    const { store, heard } = watched();
    store.set(MOVED);
    expect(heard).toEqual({ view: 1, rested: 1 });

    store.setEasing(true);
    store.set({ ...MOVED, zoom: 2 });
    store.set({ ...MOVED, zoom: 2.2 });
    // The eased steps move the view, while the rested view stays where the ease began.
    expect(heard).toEqual({ view: 3, rested: 1 });
    expect(store.rested()).toEqual(MOVED);

    store.setEasing(false);
    // The settling changes only the rested view: a view listener called here would see no change.
    expect(heard).toEqual({ view: 3, rested: 2 });
    expect(store.rested()).toEqual({ ...MOVED, zoom: 2.2 });
  });

  it.each([
    ['an equal view', (store: ReturnType<typeof createCameraStore>) => store.set({ ...START })],
    [
      'an ease that ends where it began',
      (store: ReturnType<typeof createCameraStore>) => {
        store.setEasing(true);
        store.setEasing(false);
      },
    ],
    ['an ease ended twice', (store: ReturnType<typeof createCameraStore>) => store.setEasing(false)],
  ])('calls no listener for %s', (_case, act) => {
    const { store, heard } = watched();
    act(store);
    expect(heard).toEqual({ view: 0, rested: 0 });
  });

  it('stops calling a listener once it has unsubscribed', () => {
    const store = createCameraStore(START);
    let heard = 0;
    const stop = store.subscribeRested(() => (heard += 1));
    stop();
    store.set(MOVED);
    expect(heard).toBe(0);
  });
});
