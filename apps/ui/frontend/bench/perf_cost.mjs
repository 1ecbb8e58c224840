// Browser benchmark of the smoothness test's own cost, through the real
// bridge and a core with 10,000 sounds: frame times while the sound list
// scrolls in the measurement's curve (up to 2400 px and back in 1700 ms),
//   - driven by the doctor panel's own measurement (its frame recorder, live
//     figure and status line running);
//   - driven by a bare animation-frame loop with the doctor panel open;
//   - driven by the same bare loop with the panel closed,
// each seen by the same small frame observer, as ratios of the first to the
// other two. A ratio near 1 says the test adds no load beyond the scroll.

import { Session } from "../e2e/harness.mjs";
import { seedLibrary } from "./seed.mjs";
import { ms, pct, printTable } from "./table.mjs";

const kSounds = 10_000;
const kRuns = 3;

// Frame intervals while the grid is away from its top, until it is back.
// `drive`: scroll it with the measurement's curve from here.
const observe = (page, drive) =>
  page.evaluate(
    (drive) =>
      new Promise((resolve) => {
        const grid = document.querySelector(".grid-area");
        const max = Math.min(grid.scrollHeight - grid.clientHeight, 2400);
        const out = [];
        let last = null;
        let start = null;
        let moved = false;
        const step = (now) => {
          if (drive) {
            if (start === null) start = now;
            const p = Math.min(1, (now - start) / 1700);
            const a = p < 0.5 ? 2 * p : 2 - 2 * p;
            grid.scrollTop = max * (0.5 - 0.5 * Math.cos(Math.PI * a));
            if (p >= 1) grid.scrollTop = 0;
          }
          if (grid.scrollTop > 0) {
            moved = true;
            if (last !== null) out.push(now - last);
            last = now;
          } else if (moved) {
            resolve(out);
            return;
          }
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    drive,
  );

const s = new Session();
const lines = [];
try {
  await seedLibrary(s, kSounds, { seconds: 1 });
  await s.startCore({ readyTimeout: 180_000 });
  await s.startUi();
  const page = await s.openPage();
  await page.locator(".list .row").first().waitFor({ timeout: 60_000 });

  const bare = [];
  const panelOpen = [];
  const measured = [];
  for (let run = 0; run < kRuns; ++run) {
    bare.push(...(await observe(page, true)));
    // No measurement on record: opening the panel measures.
    await page.evaluate(() => localStorage.removeItem("tulmo.perfLast"));
    const seen = observe(page, false);
    await page.locator('[data-open="doctor"]').click();
    measured.push(...(await seen));
    await page.locator(".pa-hud").waitFor({ state: "detached", timeout: 30_000 });
    panelOpen.push(...(await observe(page, true)));
    await page.locator(".doc-close").click();
    await page.locator(".doc-panel").waitFor({ state: "detached" });
  }
  for (const p of [50, 95]) {
    lines.push([
      `scroll under the smoothness test p${p} (${measured.length} frames)`,
      ms(pct(measured, p)),
      `bare loop, panel open ${ms(pct(panelOpen, p))}`,
      `${(pct(measured, p) / pct(panelOpen, p)).toFixed(2)}x`,
    ]);
    lines.push([
      `scroll under the smoothness test p${p}`,
      ms(pct(measured, p)),
      `bare loop, panel closed ${ms(pct(bare, p))}`,
      `${(pct(measured, p) / pct(bare, p)).toFixed(2)}x`,
    ]);
  }
  if (s.pageErrors.length) throw new Error(`page errors: ${s.pageErrors.map((e) => e.message).join("; ")}`);
} finally {
  await s.close();
}

printTable(lines);
