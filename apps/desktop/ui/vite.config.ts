import { availableParallelism } from 'node:os';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The build goes where the desktop program's build embeds it from.
const out = process.env.OSMIRA_UI_OUT ?? resolve(import.meta.dirname, 'dist');

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: out,
    emptyOutDir: true,
    // The page's policy allows no data: fonts and only hashed scripts: every asset is a file.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'safari16',
    reportCompressedSize: false,
    // One script served by the program itself, never over a network: its size costs
    // parsing, which splitting it would not save.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    // Each test file still gets its own module state, in a VM context of its own, while
    // the worker keeps what it compiled: a thread per file spent half of the run's CPU
    // importing the same dependencies and setting up the page environment again.
    pool: 'vmThreads',
    // Vitest's default is half the cores, one on a two-core machine.
    maxWorkers: availableParallelism(),
    testTimeout: 30_000,
    environment: 'node',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
