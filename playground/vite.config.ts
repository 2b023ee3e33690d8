import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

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
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
  },
});
