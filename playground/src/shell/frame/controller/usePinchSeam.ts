// The desktop shell hands touchpad pinches to the page through an entry the
// window keeps for as long as it lives.

import { useEffect } from 'react';
import { installPinchSeam } from '../../pinchSeam';

export function usePinchSeam(): void {
  useEffect(() => installPinchSeam(window), []);
}
