// How a component follows the live camera. Only components that draw the
// camera use these; each redraws for the part of the camera it reads.

import { useSyncExternalStore, type ReactNode } from 'react';
import type { CameraSource } from '../board/cameraStore';
import type { BoardView } from '../model/document';

/** The whole view: the component redraws at every camera step. */
export function useCameraView(camera: CameraSource): BoardView {
  return useSyncExternalStore(camera.subscribe, camera.get);
}

/**
 * One value read from the live view (compared by identity): the component
 * redraws only at the camera steps that change that value.
 */
export function useCameraValue<Value>(camera: CameraSource, read: (view: BoardView) => Value): Value {
  return useSyncExternalStore(camera.subscribe, () => read(camera.get()));
}

/**
 * One value read from the rested view (compared by identity): the component
 * redraws only when that value changes, and not while an eased zoom runs.
 */
export function useRestedValue<Value>(camera: CameraSource, read: (view: BoardView) => Value): Value {
  return useSyncExternalStore(camera.subscribeRested, () => read(camera.rested()));
}

/** Draws its children from the live view, so the component that holds it need not follow the camera. */
export function WithCamera({
  camera,
  children,
}: {
  readonly camera: CameraSource;
  readonly children: (view: BoardView) => ReactNode;
}) {
  return <>{children(useCameraView(camera))}</>;
}
