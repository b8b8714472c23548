import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The desktop build embeds dist/ as a fixed table: one html, one script, one
// stylesheet. Keep it that way (no public/ folder, no code splitting, no
// inlined assets that would need a data: URL under the page's CSP).
export default defineConfig({
  plugins: [react()],
  base: '/',
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
});
