import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// A plain `npm run build` writes into the repository's build folder, never
// into the sources; the C++ build passes its own --outDir.
// (Vite resolves it against this folder.)
const defaultOutDir = "../../../build/frontend-dist";

// Relative asset paths: the same bundle is served under tulmo-app://main/ in
// the window and under http://127.0.0.1:<port>/ by the test bridge.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: defaultOutDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    testTimeout: 10000,
    benchmark: { include: ["bench/**/*.bench.ts"] },
  },
});
