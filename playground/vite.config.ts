import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const kSharedChunkModules =
  /node_modules[\\/](react|react-dom|scheduler|lucide-react)[\\/]|src[\\/]shell[\\/](bridge|workspaceCalls|uploads|closingGate|preferences)\.ts$|src[\\/]shell[\\/]controls[\\/](Dropdown\.tsx|dropdownLogic\.ts)$/;

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    // The pages run under a content security policy of script-src 'self'
    // (plus the hashes of shipped scripts), so the preload polyfill's inline
    // script would be refused.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        studio: 'index.html',
        capture: 'capture.html',
      },
      output: {
        // Both pages preload one shared chunk: React, the icon core, the
        // shell's call layer and the Dropdown control.
        codeSplitting: {
          groups: [{ name: 'originalImport', test: kSharedChunkModules }],
        },
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    // Loading jsdom costs a test file seconds of processor time, so files
    // that need no page start with `// @vitest-environment node`.
    environment: 'jsdom',
    // A worker per processor this run may use (one fewer is the default): on a
    // two-core machine the default would leave one of the two idle.
    maxWorkers: '100%',
    // A guard against a test that never ends, not a measure of speed: a
    // loaded machine can take seconds just to set up a jsdom environment.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
