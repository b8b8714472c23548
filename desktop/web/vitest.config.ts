import { defineConfig } from 'vitest/config';

// Pure functions only: node environment, no DOM.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
  },
});
