// Browser benchmarks of the settings panel and the shortcuts screen through
// the real bridge and core, each a ratio against a reference measured in
// the same run:
//   - the settings panel's first painted row after its opener is pressed,
//     against one "settings.get" round trip from the page;
//   - the shortcuts screen's first painted row with 10,000 sounds, as many
//     with hotkeys as distinct hotkeys exist, against the page's own
//     "sounds.list" round trip.

import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";
import path from "node:path";

import { Session, sox } from "../e2e/harness.mjs";
import { printTable } from "./table.mjs";

const kSounds = 10_000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;

const s = new Session();
const lines = [];
try {
  await s.startCore();
  s.core.kill("SIGINT");
  await new Promise((r) => s.core.once("exit", r));
  // Inside the sound store, where the core keeps them as they are (links
  // elsewhere it would try to copy in at its start).
  const links = path.join(s.root, "data", "sounds");
  mkdirSync(links, { recursive: true, mode: 0o700 });
  const tone = sox(path.join(links, "tone.wav"), 1);
  // The library keeps hotkeys unique, and there are fewer distinct hotkeys
  // than sounds: every one is used once, the other sounds have none.
  const names = ["Ctrl", "Shift", "Alt", "Win"];
  const mods = [];
  for (let m = 1; m < 16; ++m) mods.push(names.filter((_, b) => m & (1 << b)).join("+"));
  const keys = [..."ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"];
  for (let i = 1; i <= 24; ++i) keys.push(`F${i}`);
  for (let i = 0; i <= 9; ++i) keys.push(`Numpad${i}`);
  const hotkeys = mods.flatMap((m) => keys.map((k) => `${m}+${k}`));
  const sql = ["BEGIN;"];
  for (let i = 1; i <= kSounds; ++i) {
    const p = path.join(links, `ses-${i}.wav`);
    symlinkSync(tone, p);
    const hk = i <= hotkeys.length ? `'${hotkeys[i - 1]}'` : "NULL";
    sql.push(`INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, source_channels, true_peak, added_ms, hotkey) VALUES (${i}, '${p}', 'Ses ${i}', 'h${i}', 1, 1000, 48000, 2, 0.5, 1, ${hk});`);
  }
  sql.push("COMMIT;");
  execFileSync("sqlite3", [path.join(s.env.TULMO_DATA_DIR, "library.db")], { input: sql.join("\n") });
  await s.startCore({ readyTimeout: 120_000 });
  await s.startUi();
  const page = await s.openPage();
  await page.locator(".list .row").first().waitFor({ timeout: 60_000 });

  const trip = async (method) => {
    const xs = [];
    for (let i = 0; i < 5; ++i) {
      xs.push(
        await page.evaluate(async (m) => {
          const t0 = performance.now();
          await window.__tulmoTest.rpc(m);
          return performance.now() - t0;
        }, method),
      );
    }
    return median(xs);
  };
  // Time from the opener's click to the first frame that shows `selector`.
  const opened = (opener, selector, close) =>
    page.evaluate(
      ({ opener, selector }) =>
        new Promise((resolve) => {
          const t0 = performance.now();
          new MutationObserver((_, obs) => {
            if (document.querySelector(selector)) {
              obs.disconnect();
              requestAnimationFrame(() => resolve(performance.now() - t0));
            }
          }).observe(document, { childList: true, subtree: true });
          document.querySelector(opener).click();
        }),
      { opener, selector, close },
    );

  const settingsTrip = await trip("settings.get");
  const panel = [];
  for (let i = 0; i < 5; ++i) {
    panel.push(await opened('[data-open="settings"]', ".set-row"));
    await page.locator(".set-close").click();
    await page.locator(".set-scrim").waitFor({ state: "detached" });
  }
  lines.push(["settings panel, first row", ms(median(panel)), `settings.get ${ms(settingsTrip)}`, `${(median(panel) / settingsTrip).toFixed(2)}x`]);

  const listTrip = await trip("sounds.list");
  const screen = [];
  for (let i = 0; i < 3; ++i) {
    screen.push(await opened('[data-open="shortcuts"]', ".sc-row"));
    await page.locator(".sc-head .set-close").click();
    await page.locator(".sc-screen").waitFor({ state: "detached" });
  }
  lines.push([`shortcuts screen, ${kSounds} sounds (${hotkeys.length} with hotkeys)`, ms(median(screen)), `sounds.list ${ms(listTrip)}`, `${(median(screen) / listTrip).toFixed(2)}x`]);
} finally {
  await s.close();
}

printTable(lines);
