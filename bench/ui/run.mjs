#!/usr/bin/env node
// Runs bench/ui/figures.ts through Vite's module loader, so the figures are the page's own
// modules, compiled as the page build compiles them. Usage: node bench/ui/run.mjs
import { createRequire } from 'node:module';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, '../../ui');
const require = createRequire(resolve(uiDir, 'package.json'));
const vite = await import(pathToFileURL(require.resolve('vite')).href);

const server = await vite.createServer({
  root: uiDir,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] },
  esbuild: { jsx: 'automatic' },
});
try {
  const figures = await server.ssrLoadModule(resolve(here, 'figures.ts'));
  figures.main();
} finally {
  await server.close();
}
