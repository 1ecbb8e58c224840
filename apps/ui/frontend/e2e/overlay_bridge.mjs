// A core that owns the overlay's bridge: a copy of tulmo-core with a
// tulmo-ui beside it that runs the real one on the test bridge, so the core
// starts (and kills) the bridge overlay as it does the real one; the bridge's
// address line goes to a file.

import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { binDir, waitFor } from "./harness.mjs";

export function coreOwningTheBridge(s) {
  const dir = path.join(s.root, "core-bin");
  mkdirSync(dir, { recursive: true });
  copyFileSync(path.join(binDir, "tulmo-core"), path.join(dir, "tulmo-core"));
  chmodSync(path.join(dir, "tulmo-core"), 0o755);
  const address = path.join(s.root, "bridge-address");
  writeFileSync(
    path.join(dir, "tulmo-ui"),
    `#!/bin/sh\nexec '${path.join(binDir, "tulmo-ui")}' "$@" --test-bridge > '${address}'\n`,
    { mode: 0o755 },
  );
  return { exe: path.join(dir, "tulmo-core"), address };
}

// Waits for the bridge's address line and points the session at it.
export async function bridgeFrom(s, address) {
  const line = await waitFor(
    () => {
      try {
        return /^(http:\/\/127\.0\.0\.1:(\d+)\/)#t=([0-9a-f]{64})$/m.exec(readFileSync(address, "utf8"));
      } catch {
        return null;
      }
    },
    { what: "the bridge address", timeout: 15_000 },
  );
  s.base = line[1];
  s.url = line[0];
  s.token = line[3];
}
