import { configDefaults, defineConfig } from 'vitest/config';

// Pure functions only: node environment, no DOM. The scripted host of the
// browser flows is tested here too; the flows themselves are not.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'e2e/**/*.test.ts'],
    exclude: [...configDefaults.exclude, 'e2e/**/*.e2e.test.ts'],
  },
});
