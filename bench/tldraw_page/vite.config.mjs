// Builds the tldraw page from the packages this folder pins for itself (the
// benchmark installs them here, never into the program's playground); only
// the build tool is the playground's.
import { fileURLToPath } from 'node:url';

export default {
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  esbuild: { jsx: 'automatic' },
  // One plain script and one style sheet, which the benchmark serves under a page of its own.
  build: { cssCodeSplit: false, rollupOptions: { output: { format: 'iife', inlineDynamicImports: true } } },
};
