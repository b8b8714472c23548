import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// `npm run dev`: the page for a development build of quorvane-desktop
// (CMake option QV_DEV_PAGE), which loads exactly http://127.0.0.1:1420/.
// Another port would leave that window blank, so a taken port is an error.
// The policy is the embedded page's, with what the development server needs
// besides: its inline start-up script and its update socket.
const DEV_CSP =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; " +
  "connect-src 'self' ws://127.0.0.1:1420";

// The desktop build embeds dist/ as a fixed table: one html, one script, one
// stylesheet. Keep it that way (no public/ folder, no code splitting, no
// inlined assets that would need a data: URL under the page's CSP).
export default defineConfig({
  plugins: [react()],
  base: '/',
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    headers: { 'Content-Security-Policy': DEV_CSP },
  },
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
});
