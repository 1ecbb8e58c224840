// Browser benchmark of the doctor panel through the real bridge and core:
// the time from its opener to the frame that shows every row of a report
// of 66 checks (all with a problem, so every group is unfolded), as a
// ratio to one "health.check" round trip of the real core from the page.
// The report is a fixture answered by the page's request routing; that
// routing's own round trip is printed beside it.

import { Session } from "../e2e/harness.mjs";
import { median, ms, printTable } from "./table.mjs";

const kChecks = 66;
const groups = ["mic", "connection", "output", "playback", "system", "library"];
const report = {
  checks: Array.from({ length: kChecks }, (_, i) => ({
    id: `bench_${i}`,
    group: groups[i % groups.length],
    level: i % 3 === 0 ? "error" : "warn",
    variant: "x",
    vars: { device: `Aygıt ${i}` },
    fix: i % 2 === 0 ? { kind: "core", action: `fix_${i}` } : null,
    alt: null,
  })),
  problems: kChecks,
  worst: "error",
};

const s = new Session();
const lines = [];
try {
  await s.startCore();
  await s.seed();
  await s.startUi();
  const page = await s.openPage();
  await page.locator(".header").waitFor();
  // A measurement on record: the panel does not start one when it opens.
  await page.evaluate(() =>
    localStorage.setItem(
      "tulmo.perfLast",
      JSON.stringify({ stats: { fps: 60, p50: 16, p95: 17, jank: 0, frames: 150 }, at: Date.now() }),
    ),
  );
  let fixture = false;
  await page.route("**/invoke", (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (fixture && body.args?.method === "health.check")
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: true, value: report }),
      });
    return route.fallback();
  });
  const trip = async () => {
    const xs = [];
    for (let i = 0; i < 5; ++i) {
      xs.push(
        await page.evaluate(async () => {
          const t0 = performance.now();
          await window.__tulmoTest.rpc("health.check");
          return performance.now() - t0;
        }),
      );
    }
    return median(xs);
  };
  const real = await trip();
  fixture = true;
  const routed = await trip();
  const opened = [];
  for (let i = 0; i < 5; ++i) {
    opened.push(
      await page.evaluate(
        (n) =>
          new Promise((resolve) => {
            const t0 = performance.now();
            new MutationObserver((_, obs) => {
              if (document.querySelectorAll(".doc-row").length >= n) {
                obs.disconnect();
                requestAnimationFrame(() => resolve(performance.now() - t0));
              }
            }).observe(document, { childList: true, subtree: true });
            document.querySelector('[data-open="doctor"]').click();
          }),
        kChecks,
      ),
    );
    await page.locator(".doc-close").click();
    await page.locator(".doc-panel").waitFor({ state: "detached" });
  }
  lines.push([
    `doctor panel, ${kChecks} checks painted`,
    ms(median(opened)),
    `health.check ${ms(real)} (routed ${ms(routed)})`,
    `${(median(opened) / real).toFixed(2)}x`,
  ]);
} finally {
  await s.close();
}

printTable(lines);
