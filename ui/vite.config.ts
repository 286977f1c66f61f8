import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Everything is served from the embedded table; nothing is inlined as a data address.
    assetsInlineLimit: 0,
    // The one engine the page runs in (WebKitGTK) has all of ES2022 and module preloading.
    target: 'es2022',
    modulePreload: { polyfill: false },
    // Escaped to ASCII: a script with any character outside Latin-1 is held and lexed as 16-bit
    // text, which makes the start-up chunk slower to parse.
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
