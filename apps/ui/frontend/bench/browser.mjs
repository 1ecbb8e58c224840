// Browser benchmarks through the real bridge and core, each printed as a
// ratio against a reference measured in the same run:
//   - first paint of a 10,000-sound library, against the page's own
//     "sounds.list" round trip, and against a budget of 1 s;
//   - frame times while the list scrolls top to bottom, against 16.7 ms, and
//     the most rows rendered, against the view plus 16;
//   - "ping" through the page, bridge and UI, against a direct socket ping;
//   - relay latency from a core publish to the page, against a direct
//     socket subscriber.

import { performance } from "node:perf_hooks";

import { rpcCall, Session, subscribe, waitFor } from "../e2e/harness.mjs";
import { seedLibrary } from "./seed.mjs";
import { median, ms, pct, printTable } from "./table.mjs";

const kSounds = 10_000;
const lines = [];
const report = (name, value, reference, ratio) => lines.push([name, value, reference, ratio]);

const s = new Session();
try {
  await seedLibrary(s, kSounds, { seconds: 2, name: (i) => `Ses ${i} ${["Işık", "Kapı", "Alkış"][i % 3]}` });
  const t = performance.now();
  await s.startCore({ readyTimeout: 120_000 });
  console.error(`core ready with ${kSounds} sounds after ${ms(performance.now() - t)}`);
  await s.startUi();

  // --- first paint -------------------------------------------------------
  const page = await s.openPage();
  await page.close();
  const ctx = s.browser.contexts()[0];
  const p2 = await ctx.newPage();
  await p2.addInitScript(() => {
    const seen = () => {
      if (document.querySelector(".list .row")) {
        requestAnimationFrame(() => {
          window.__firstRow = performance.now();
        });
        return true;
      }
      return false;
    };
    new MutationObserver((_, obs) => {
      if (seen()) obs.disconnect();
    }).observe(document, { childList: true, subtree: true });
  });
  // The session storage of the first page is gone with it: navigate with the token again.
  await p2.goto(s.url);
  await p2.waitForFunction(() => window.__firstRow !== undefined, null, { timeout: 30_000 });
  const firstRow = await p2.evaluate(() => window.__firstRow);
  const listTrips = [];
  for (let i = 0; i < 5; ++i) {
    listTrips.push(
      await p2.evaluate(async () => {
        const t0 = performance.now();
        await window.__tulmoTest.rpc("sounds.list");
        return performance.now() - t0;
      }),
    );
  }
  const listTrip = median(listTrips);
  const directTrips = [];
  for (let i = 0; i < 5; ++i) {
    const t = performance.now();
    await rpcCall(s.socket, "sounds.list", null, 60_000);
    directTrips.push(performance.now() - t);
  }
  report(
    "sounds.list via page",
    ms(listTrip),
    `direct socket ${ms(median(directTrips))}`,
    `${(listTrip / median(directTrips)).toFixed(2)}x`,
  );
  report(
    "first paint, 10,000 sounds",
    ms(firstRow),
    `sounds.list ${ms(listTrip)}`,
    `${(firstRow / listTrip).toFixed(2)}x; ${(firstRow / 1000).toFixed(2)} of the 1 s budget`,
  );

  // --- scrolling ---------------------------------------------------------
  const scroll = await p2.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.querySelector(".list");
        const frames = [];
        let maxRows = 0;
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          frames.push(now - last);
          last = now;
          maxRows = Math.max(maxRows, document.querySelectorAll(".list .row").length);
          if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
            resolve({ frames: frames.slice(1), maxRows, view: Math.ceil(list.clientHeight / 36) + 1 });
            return;
          }
          list.scrollTop += 180;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  report(
    "scroll frame time p50",
    ms(pct(scroll.frames, 50)),
    "16.7 ms frame",
    `${(pct(scroll.frames, 50) / 16.7).toFixed(2)}x`,
  );
  report(
    "scroll frame time p99",
    ms(pct(scroll.frames, 99)),
    "16.7 ms frame",
    `${(pct(scroll.frames, 99) / 16.7).toFixed(2)}x`,
  );
  report(
    "most rows rendered",
    String(scroll.maxRows),
    `view ${scroll.view} + 16 = ${scroll.view + 16}`,
    scroll.maxRows <= scroll.view + 16 ? "within" : "OVER",
  );

  // --- rpc round trip ------------------------------------------------------
  const kPings = 200;
  const viaPage = await p2.evaluate(async (n) => {
    const t0 = performance.now();
    for (let i = 0; i < n; ++i) await window.__tulmoTest.rpc("ping");
    return (performance.now() - t0) / n;
  }, kPings);
  let t0 = performance.now();
  for (let i = 0; i < kPings; ++i) await rpcCall(s.socket, "ping");
  const direct = (performance.now() - t0) / kPings;
  report("ping via page and bridge", ms(viaPage), `direct socket ${ms(direct)}`, `${(viaPage / direct).toFixed(2)}x`);
  // The same through the bridge without the browser, to tell the two apart.
  t0 = performance.now();
  for (let i = 0; i < kPings; ++i)
    await s.bridge("/invoke", {
      method: "POST",
      body: { label: "main", cmd: "rpc", args: { method: "ping", params: null } },
    });
  const viaBridge = (performance.now() - t0) / kPings;
  report(
    "ping via bridge (no browser)",
    ms(viaBridge),
    `direct socket ${ms(direct)}`,
    `${(viaBridge / direct).toFixed(2)}x`,
  );

  // --- relay latency -------------------------------------------------------
  const sub = await subscribe(s.socket);
  // Both ends stamp arrivals on the wall clock the two processes share.
  await p2.evaluate(() => {
    window.__arrivals = [];
    window.__tulmoTest.onEvent((ev) => {
      if (ev.type === "all_stopped") window.__arrivals.push(performance.timeOrigin + performance.now());
    });
  });
  const pageLat = [];
  const directLat = [];
  for (let i = 0; i < 30; ++i) {
    const before = sub.events.length;
    const sent = performance.timeOrigin + performance.now();
    await rpcCall(s.socket, "stop_all");
    await waitFor(() => sub.events.slice(before).some((e) => e?.type === "all_stopped"), { what: "direct event" });
    directLat.push(sub.arrivals[sub.arrivals.length - 1] - sent);
    const got = await waitFor(() => p2.evaluate((k) => window.__arrivals[k], i), { what: "page event" });
    pageLat.push(got - sent);
  }
  sub.close();
  report(
    "relay, publish to page",
    ms(median(pageLat)),
    `direct subscriber ${ms(median(directLat))}`,
    `${(median(pageLat) / median(directLat)).toFixed(2)}x`,
  );
} finally {
  await s.close();
}

printTable(lines);
