// Screenshots of the overlay's two pages over a dark and a light backdrop
// (the pages are see-through), for the developer to look at:
//   TULMO_BUILD_BIN=<build>/bin node e2e/screenshots-overlay.mjs <folder>

import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

import { binDir, Session, waitFor } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "overlay-shots");
mkdirSync(out, { recursive: true });

const s = new Session();
try {
  // The core owns the bridge overlay (as in overlay_menu.test.mjs), so that
  // "menu.toggle" reaches it.
  const dir = path.join(s.root, "core-bin");
  mkdirSync(dir, { recursive: true });
  copyFileSync(path.join(binDir, "tulmo-core"), path.join(dir, "tulmo-core"));
  chmodSync(path.join(dir, "tulmo-core"), 0o755);
  const address = path.join(s.root, "bridge-address");
  writeFileSync(path.join(dir, "tulmo-ui"), `#!/bin/sh\nexec '${path.join(binDir, "tulmo-ui")}' "$@" --test-bridge > '${address}'\n`, { mode: 0o755 });
  await s.startCore({ exe: path.join(dir, "tulmo-core") });
  await s.seed();
  const settings = await s.rpc("settings.get");
  await s.rpc("settings.set", { ...settings, menu_hotkey: "F9" });
  const line = await waitFor(() => {
    try {
      return /^(http:\/\/127\.0\.0\.1:(\d+)\/)#t=([0-9a-f]{64})$/m.exec(readFileSync(address, "utf8"));
    } catch {
      return null;
    }
  }, { timeout: 15_000 });
  [s.url, s.base, s.token] = [line[0], line[1], line[3]];
  for (const lang of ["tr", "en"]) {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    for (const [backdrop, colour] of [["dark", "#14161c"], ["light", "#f2efe6"]]) {
      const page = await s.openPage("?overlay");
      await page.setViewportSize({ width: 720, height: 460 });
      await page.addStyleTag({ content: `html.ov { background: ${colour} !important; }` });
      await page.waitForFunction(() => typeof window.__tulmoTest === "object");
      const turns = [
        ["listening", { phase: "listening" }],
        ["done", { phase: "done", heard: "merhaba nasılsın", text: "Hello, how are you?", copied: true, spoken: true }],
        ["error", { phase: "error", error: "too_short" }],
      ];
      for (const [name, turn] of turns) {
        await waitFor(async () => {
          await s.rpc("test.event", { event: { type: "translator", turn } });
          return (await page.locator("[data-testid=ov-card]").count()) === 1;
        });
        await page.waitForTimeout(400);
        await page.screenshot({ path: path.join(out, `card-${name}-${lang}-${backdrop}.png`) });
      }
      await s.browser.close();
      const menu = await s.openPage("?menu");
      await menu.setViewportSize({ width: 980, height: 600 });
      await menu.addStyleTag({ content: `html.ov { background: ${colour} !important; }` });
      await menu.waitForFunction(() => typeof window.__tulmoTest === "object");
      await waitFor(async () => {
        if ((await menu.locator("[data-testid=gm-panel]").count()) === 0) await s.rpc("menu.toggle");
        return (await menu.locator("[data-testid=gm-panel]").count()) === 1;
      }, { timeout: 10_000, interval: 700 }).catch(() => {});
      await menu.waitForTimeout(1000);
      await menu.screenshot({ path: path.join(out, `menu-${lang}-${backdrop}.png`) });
      await s.browser.close();
    }
  }
} finally {
  await s.close();
}
