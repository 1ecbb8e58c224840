// Browser benchmarks of the overlay's bridge (`tulmo-ui --overlay
// --test-bridge`) and a real core, each printed as a ratio against a
// reference measured in the same run:
//   - relay latency from "test.event" to the menu page's callback, against a
//     direct socket subscriber;
//   - opening the menu on a 10,000-sound library, from "menu.toggle" to the
//     first painted pad (the first opening, and the median of eight later
//     ones), against the page's own "sounds.list" round trip;
//   - the most pads in the DOM while the grid scrolls top to bottom, against
//     (rows in view + 16) × 5.

import { performance } from "node:perf_hooks";

import { bridgeFrom, coreOwningTheBridge } from "../e2e/overlay_bridge.mjs";
import { rpcCall, Session, subscribe, waitFor } from "../e2e/harness.mjs";
import { seedLibrary } from "./seed.mjs";
import { median, ms, printTable } from "./table.mjs";

const kSounds = 10_000;
const kColumns = 5;
const kPitchPx = 84;
const wall = () => performance.timeOrigin + performance.now();
const lines = [];
const report = (name, value, reference, ratio) => lines.push([name, value, reference, ratio]);

// --- relay latency: a bridge overlay of its own on a small library -------
{
  const s = new Session();
  try {
    console.error("relay: starting the core");
    await s.startCore({ readyTimeout: 60_000 });
    await s.startUi({ args: ["--overlay"] });
    const page = await s.openPage("?menu");
    await page.waitForFunction(() => typeof window.__tulmoTest === "object");
    await page.evaluate(() => {
      window.__arrivals = [];
      window.__tulmoTest.onEvent((ev) => {
        if (ev.type === "all_stopped") window.__arrivals.push(performance.timeOrigin + performance.now());
      });
    });
    // The relay is connected once an event reaches the page.
    await waitFor(
      async () => {
        await rpcCall(s.socket, "test.event", { event: { type: "all_stopped" } });
        return (await page.evaluate(() => window.__arrivals.length)) > 0;
      },
      { what: "the relay connected", timeout: 15_000, interval: 200 },
    );
    const sub = await subscribe(s.socket);
    const pageLat = [];
    const directLat = [];
    for (let i = 0; i < 30; ++i) {
      const seen = await page.evaluate(() => window.__arrivals.length);
      const before = sub.events.length;
      const sent = wall();
      await rpcCall(s.socket, "test.event", { event: { type: "all_stopped" } });
      await waitFor(() => sub.events.slice(before).some((e) => e?.type === "all_stopped"), { what: "direct event" });
      directLat.push(sub.arrivals[sub.arrivals.length - 1] - sent);
      const got = await waitFor(() => page.evaluate((k) => window.__arrivals[k], seen), { what: "page event" });
      pageLat.push(got - sent);
    }
    sub.close();
    report(
      "relay, test.event to the menu page",
      ms(median(pageLat)),
      `direct subscriber ${ms(median(directLat))}`,
      `${(median(pageLat) / median(directLat)).toFixed(2)}x`,
    );
  } finally {
    await s.close();
  }
}

// --- opening with 10,000 sounds: a core that owns the bridge overlay -----
{
  const s = new Session();
  try {
    const owned = coreOwningTheBridge(s);
    console.error("opening: the first start of the core");
    await seedLibrary(s, kSounds, {
      seconds: 2,
      name: (i) => `Ses ${i} ${["Işık", "Kapı", "Alkış"][i % 3]}`,
      core: { exe: owned.exe, readyTimeout: 60_000 },
    });
    console.error(`opening: starting the core with ${kSounds} sounds`);
    await s.startCore({ exe: owned.exe, readyTimeout: 120_000 });
    // All of the library on "all"; a menu hotkey wishes the overlay.
    await s.rpc("ui.set", { key: "ui.menu", value: { closeOnPlay: false, tab: "all" } });
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, menu_hotkey: "F9" });
    await bridgeFrom(s, owned.address);
    const page = await s.openPage("?menu");
    await page.setViewportSize({ width: 980, height: 600 });
    await page.waitForFunction(() => typeof window.__tulmoTest === "object");
    const panel = page.locator("[data-testid=gm-panel]");
    // Events flow from the core to the page before anything is measured.
    await page.evaluate(() => {
      window.__flowing = false;
      window.__tulmoTest.onEvent((ev) => {
        if (ev.type === "all_stopped") window.__flowing = true;
      });
    });
    await waitFor(
      async () => {
        await s.rpc("test.event", { event: { type: "all_stopped" } });
        return page.evaluate(() => window.__flowing);
      },
      { what: "events reaching the page", timeout: 30_000, interval: 500 },
    );

    const close = async () => {
      await page.keyboard.press("Escape");
      await waitFor(async () => (await panel.count()) === 0, { what: "the menu closed", timeout: 30_000 });
      await waitFor(async () => !(await (await s.bridge("/test/windows")).json()).windows.menu.visible, {
        what: "the window hidden",
        timeout: 30_000,
      });
    };
    let lastToggle = 0;
    // One opening: toggle, then the wall time of the frame after the first pad.
    const open = async () => {
      // Toggles closer than 600 ms are one.
      const gap = 650 - (wall() - lastToggle);
      if (gap > 0) await new Promise((r) => setTimeout(r, gap));
      await page.evaluate(() => {
        window.__padAt = undefined;
        new MutationObserver((_, obs) => {
          if (!document.querySelector("[data-testid=gm-pad]")) return;
          obs.disconnect();
          requestAnimationFrame(() => {
            window.__padAt = performance.timeOrigin + performance.now();
          });
        }).observe(document, { childList: true, subtree: true });
      });
      const sent = wall();
      lastToggle = sent;
      await s.rpc("menu.toggle");
      const at = await waitFor(() => page.evaluate(() => window.__padAt), { what: "the first pad", timeout: 60_000 });
      return at - sent;
    };
    // The first opening may wait for the list the page asked for at start;
    // later ones paint the list in hand while it is asked for again.
    const first = await open();
    const opens = [];
    for (let i = 0; i < 8; ++i) {
      await close();
      opens.push(await open());
    }
    const trips = [];
    for (let i = 0; i < 5; ++i) {
      trips.push(
        await page.evaluate(async () => {
          const t0 = performance.now();
          await window.__tulmoTest.rpc("sounds.list");
          return performance.now() - t0;
        }),
      );
    }
    const trip = median(trips);
    report(
      "menu.toggle to the first pad, first opening",
      ms(first),
      `sounds.list via page ${ms(trip)}`,
      `${(first / trip).toFixed(2)}x`,
    );
    report(
      "menu.toggle to the first pad, later openings",
      ms(median(opens)),
      `sounds.list via page ${ms(trip)}`,
      `${(median(opens) / trip).toFixed(2)}x`,
    );

    const scroll = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const grid = document.querySelector(".gm-grid");
          let most = 0;
          const step = () => {
            most = Math.max(most, document.querySelectorAll("[data-testid=gm-pad]").length);
            if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1) {
              resolve({ most, height: grid.clientHeight });
              return;
            }
            grid.scrollTop += 420;
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
    const view = Math.ceil(scroll.height / kPitchPx) + 1;
    const limit = (view + 16) * kColumns;
    report(
      "most pads in the DOM while scrolling",
      String(scroll.most),
      `(${view} rows + 16) × ${kColumns} = ${limit}`,
      scroll.most <= limit ? "within" : "OVER",
    );
  } finally {
    await s.close();
  }
}

printTable(lines);
