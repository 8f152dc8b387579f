import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Relative asset paths: the window serves the build from its own scheme.
export default defineConfig({
  base: './',
  plugins: [react()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: { outDir: process.env.STUDIO_UI_OUT_DIR || 'dist', emptyOutDir: true },
});
