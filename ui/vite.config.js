import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Relative asset paths: the window serves the build from its own scheme.
// Build settings arrive in the environment (CMake hands them over); an empty
// one leaves the interface's own default.
export default defineConfig({
  base: './',
  plugins: [react()],
  define: {
    __STUDIO_RUNTIME_DOCS_BASE__: JSON.stringify(process.env.STUDIO_RUNTIME_DOCS_BASE ?? ''),
    __STUDIO_WEIXIN_LOGIN_HOST__: JSON.stringify(process.env.STUDIO_WEIXIN_LOGIN_HOST ?? ''),
    __STUDIO_HUB_BASE__: JSON.stringify(process.env.STUDIO_HUB_BASE ?? ''),
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: { outDir: process.env.STUDIO_UI_OUT_DIR || 'dist', emptyOutDir: true },
});
