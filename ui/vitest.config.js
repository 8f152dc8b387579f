import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Dates and times in the tests read the same everywhere.
process.env.TZ = 'UTC';

// tests/unit: the interface's modules in node. tests/browser: the built
// interface in Debian's chromium (STUDIO_UI_DIST names the build's output).
export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'node',
    include: ['tests/**/*.test.{js,jsx}'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A page round trip in a busy browser can take longer than a second.
    expect: { poll: { timeout: 30_000 } },
  },
});
