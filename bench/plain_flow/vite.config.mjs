// Builds the plain React Flow page with the packages the playground pins, so
// the benchmark compares against the same React and React Flow versions.
import { fileURLToPath } from 'node:url';

const playgroundModules = fileURLToPath(new URL('../../playground/node_modules/', import.meta.url));

export default {
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  resolve: {
    alias: [
      { find: /^react$/, replacement: `${playgroundModules}react/index.js` },
      { find: /^react\/(.*)$/, replacement: `${playgroundModules}react/$1` },
      { find: /^react-dom\/(.*)$/, replacement: `${playgroundModules}react-dom/$1` },
      { find: /^@xyflow\/react\/(.*)$/, replacement: `${playgroundModules}@xyflow/react/$1` },
      { find: /^@xyflow\/react$/, replacement: `${playgroundModules}@xyflow/react/dist/index.js` },
    ],
  },
  esbuild: { jsx: 'automatic' },
  // One plain script and one style sheet: the benchmark runs them in the program's own page, which navigates nowhere else.
  build: { cssCodeSplit: false, rollupOptions: { output: { format: 'iife', inlineDynamicImports: true } } },
};
