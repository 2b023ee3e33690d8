// Views the board does not need at start load on first use. A view that fails
// to load says so where the view would stand: a failure left to React would
// unmount the whole window and leave it blank.

import { Component, lazy, Suspense, type ComponentType, type ReactNode } from 'react';
import { failureText } from './bridge';
import { DISPLAY_NAME } from './controls/WorkspaceMark';
import './lazyView.css';

export const VIEW_LOAD_FAILED = `This part of ${DISPLAY_NAME} could not be loaded. Restart ${DISPLAY_NAME} to try again.`;
export const VIEW_LOADING = 'Loading…';

/** A load failure, told apart from a fault of the loaded view, which is not ours to catch. */
class ViewLoadFailure extends Error {
  constructor(readonly reason: unknown) {
    super(failureText(reason));
  }
}

interface BoundaryState {
  readonly failure: unknown;
}

interface BoundaryProps {
  readonly children: ReactNode;
  /** The view's own way out, offered beside the failure so the user is never stuck on it. */
  readonly onClose?: (() => void) | undefined;
}

class LoadFailureBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { failure: undefined };

  static getDerivedStateFromError(failure: unknown): BoundaryState {
    return { failure };
  }

  override render(): ReactNode {
    const { failure } = this.state;
    if (failure === undefined) return this.props.children;
    // Passed on to whoever handles faults of the views themselves.
    if (!(failure instanceof ViewLoadFailure)) throw failure;
    return (
      <div className="view-load-failed" role="alert">
        <p>{VIEW_LOAD_FAILED}</p>
        {failure.message === '' ? null : <p className="view-load-failed-reason">{failure.message}</p>}
        {this.props.onClose === undefined ? null : (
          <button type="button" onClick={this.props.onClose}>
            Close
          </button>
        )}
      </div>
    );
  }
}

/** Stands where the view will be while its module loads; it shows only when the load is slow enough to be noticed. */
export function ViewLoading() {
  return <div className="view-loading" role="status" aria-label={VIEW_LOADING} />;
}

function closeOf(props: object): (() => void) | undefined {
  const onClose: unknown = (props as { readonly onClose?: unknown }).onClose;
  return typeof onClose === 'function' ? () => onClose() : undefined;
}

/**
 * The view as a component that loads its module the first time it renders;
 * the fallback shows while it loads, and a clear message if it cannot.
 */
export function lazyView<Props extends object>(load: () => Promise<ComponentType<Props>>, fallback: ReactNode = <ViewLoading />): ComponentType<Props> {
  const Loaded = lazy(() =>
    load().then(
      (view) => ({ default: view }),
      (reason: unknown) => {
        throw new ViewLoadFailure(reason);
      },
    ),
  ) as unknown as ComponentType<Props>;
  function LazyView(props: Props) {
    return (
      <LoadFailureBoundary onClose={closeOf(props)}>
        <Suspense fallback={fallback}>
          <Loaded {...props} />
        </Suspense>
      </LoadFailureBoundary>
    );
  }
  return LazyView;
}
