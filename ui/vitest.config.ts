import { defineConfig } from 'vitest/config';

// Two projects: "unit" holds the pure functions (run once per time zone, TZ comes from the npm
// script) and "scenario" drives the built page in Debian's chromium with a fake bridge.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: ['tests/unit/**/*.test.ts'],
          environment: 'node',
        },
      },
      {
        extends: true,
        test: {
          name: 'scenario',
          include: ['tests/scenario/**/*.test.ts'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 60_000,
          // One browser per file; files run one after another so a shared machine is not swamped.
          pool: 'forks',
          poolOptions: { forks: { singleFork: true } },
        },
      },
    ],
  },
});
