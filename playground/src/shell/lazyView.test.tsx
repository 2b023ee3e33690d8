import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Component, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VIEW_LOADING, VIEW_LOAD_FAILED, lazyView } from './lazyView';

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

  it('stands a loading placeholder in the view\'s place until it comes, keeping the rest of the window', async () => {
    let release!: (view: typeof Greeting) => void;
    const View = lazyView(() => new Promise<typeof Greeting>((resolve) => (release = resolve)));
    render(
      <main>
        <p>board</p>
        <View name="Ada" />
      </main>,
    );
    expect(screen.getByRole('status', { name: VIEW_LOADING })).toBeTruthy();
    expect(screen.getByText('board')).toBeTruthy();
    release(Greeting);
    expect(await screen.findByText('Hello Ada')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('offers the view\'s own way out beside a failed load, and only when the view has one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const onClose = vi.fn();
    const Closable = lazyView<{ readonly onClose: () => void }>(() => Promise.reject(new TypeError('Importing a module script failed.')));
    const Fixed = lazyView<{ readonly name: string }>(() => Promise.reject(new TypeError('Importing a module script failed.')));
    render(
      <>
        <Closable onClose={onClose} />
        <Fixed name="Ada" />
      </>,
    );
    const alerts = await screen.findAllByRole('alert');
    expect(alerts.map((alert) => alert.querySelectorAll('button').length)).toEqual([1, 0]);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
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
