import { cleanup, render, screen } from '@testing-library/react';
import { Component, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VIEW_LOAD_FAILED, lazyView } from './lazyView';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Greeting({ name }: { readonly name: string }) {
  return <p>Hello {name}</p>;
}

/** Stands for whatever handles faults of the views above the lazy one. */
class OuterBoundary extends Component<{ readonly children: ReactNode }, { readonly fault: string | undefined }> {
  override state = { fault: undefined as string | undefined };
  static getDerivedStateFromError(fault: unknown) {
    return { fault: String(fault) };
  }
  override render() {
    return this.state.fault === undefined ? this.props.children : <p>outer caught {this.state.fault}</p>;
  }
}

describe('a view loaded on first use', () => {
  it('shows the fallback while loading, then the view with its props, loading once', async () => {
    let release!: (view: typeof Greeting) => void;
    const load = vi.fn(() => new Promise<typeof Greeting>((resolve) => (release = resolve)));
    const View = lazyView(load, <p>Opening…</p>);
    const { rerender } = render(<View name="Ada" />);
    expect(screen.getByText('Opening…')).toBeTruthy();
    release(Greeting);
    expect(await screen.findByText('Hello Ada')).toBeTruthy();
    rerender(<View name="Grace" />);
    expect(screen.getByText('Hello Grace')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a missing chunk', new TypeError('Importing a module script failed.'), 'Importing a module script failed.'],
    ['a refusal from native code', 'Asset not found', 'Asset not found'],
  ])('says the view could not load after %s, and keeps the rest of the window', async (_case, reason, shown) => {
    // React reports every caught render failure on the console.
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const View = lazyView<{ readonly name: string }>(() => Promise.reject(reason));
    render(
      <main>
        <p>board</p>
        <View name="Ada" />
      </main>,
    );
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(VIEW_LOAD_FAILED);
    expect(alert.textContent).toContain(shown);
    expect(screen.getByText('board')).toBeTruthy();
  });

  it('leaves a fault of the loaded view to the boundaries above it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    function Broken(): ReactNode {
      throw new Error('view fault');
    }
    const View = lazyView(async () => Broken);
    render(
      <OuterBoundary>
        <View />
      </OuterBoundary>,
    );
    expect(await screen.findByText('outer caught Error: view fault')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
