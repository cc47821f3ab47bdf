import { defineConfig } from 'vite';

// JSX goes through esbuild directly: the page needs no fast refresh, and leaving out the React
// plugin keeps the tool chain small enough for Debian's own Node.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    sourcemap: false,
  },
});
