// A benchmark window hands its scripting object to the page after every
// drawing, so a script reads the window as it is now, and takes it away as
// the window goes.

import { useEffect } from 'react';
import { assignMivoraLab, removeMivoraLab } from '../../mivoraLab';
import type { RunMode } from '../../runMode';
import type { BenchmarkLab } from './benchmarkLab';

export function useLabScripting(mode: RunMode, lab: BenchmarkLab): void {
  useEffect(() => {
    if (mode === 'benchmark') assignMivoraLab(lab.scripting());
  });
  useEffect(() => (mode === 'benchmark' ? removeMivoraLab : undefined), []);
}
