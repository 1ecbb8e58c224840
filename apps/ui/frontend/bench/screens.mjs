// Browser benchmarks of the settings panel and the shortcuts screen through
// the real bridge and core, each a ratio against a reference measured in
// the same run:
//   - the settings panel's first painted row after its opener is pressed,
//     against one "settings.get" round trip from the page;
//   - the shortcuts screen's first painted row with 10,000 sounds, as many
//     with hotkeys as distinct hotkeys exist, against the page's own
//     "sounds.list" round trip.

import { Session } from "../e2e/harness.mjs";
import { seedLibrary } from "./seed.mjs";
import { median, ms, printTable } from "./table.mjs";

const kSounds = 10_000;

const s = new Session();
const lines = [];
try {
  // The library keeps hotkeys unique, and there are fewer distinct hotkeys
  // than sounds: every one is used once, the other sounds have none.
  const names = ["Ctrl", "Shift", "Alt", "Win"];
  const mods = [];
  for (let m = 1; m < 16; ++m) mods.push(names.filter((_, b) => m & (1 << b)).join("+"));
  const keys = [..."ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"];
  for (let i = 1; i <= 24; ++i) keys.push(`F${i}`);
  for (let i = 0; i <= 9; ++i) keys.push(`Numpad${i}`);
  const hotkeys = mods.flatMap((m) => keys.map((k) => `${m}+${k}`));
  await seedLibrary(s, kSounds, { seconds: 1, hotkey: (i) => hotkeys[i - 1] ?? null });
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
  lines.push([
    "settings panel, first row",
    ms(median(panel)),
    `settings.get ${ms(settingsTrip)}`,
    `${(median(panel) / settingsTrip).toFixed(2)}x`,
  ]);

  const listTrip = await trip("sounds.list");
  const screen = [];
  for (let i = 0; i < 3; ++i) {
    screen.push(await opened('[data-open="shortcuts"]', ".sc-row"));
    await page.locator(".sc-head .set-close").click();
    await page.locator(".sc-screen").waitFor({ state: "detached" });
  }
  lines.push([
    `shortcuts screen, ${kSounds} sounds (${hotkeys.length} with hotkeys)`,
    ms(median(screen)),
    `sounds.list ${ms(listTrip)}`,
    `${(median(screen) / listTrip).toFixed(2)}x`,
  ]);
} finally {
  await s.close();
}

printTable(lines);
