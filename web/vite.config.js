import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import third_party_notices from './build-tools/third-party-notices.js';
import { DRAG_REGION_ATTRIBUTE } from './src/bridge.js';

const root = fileURLToPath(new URL('.', import.meta.url));

// The program embeds these four files by name; the page, its script and the
// program's file table must agree on them, so they carry no content hash.
const SCRIPT = 'assets/index-CpFyxOhX.js';
const STYLE = 'assets/index-D_3fp6_k.css';
const NOTICES = 'assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js';

export default defineConfig({
  root,
  base: '/',
  plugins: [
    {
      name: 'tallymere-drag-region',
      transformIndexHtml: (html) => html.replaceAll('%DRAG_REGION%', DRAG_REGION_ATTRIBUTE),
    },
    third_party_notices({ root, file: NOTICES }),
  ],
  build: {
    // Qt WebEngine 6.4 runs Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: SCRIPT,
        assetFileNames: (asset) => {
          const names = asset.names || [asset.name];
          return names.some((n) => n && n.endsWith('.css')) ? STYLE : 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
});
