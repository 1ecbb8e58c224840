// Screenshots of the doctor panel (the core's own report, a fixture report
// with problems, and the history) in both languages, for a person to look at:
//   node e2e/screenshots-doctor.mjs <out folder>

import { mkdirSync } from "node:fs";
import path from "node:path";

import { Session } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const check = (id, group, level, variant, extra = {}) => ({
  id,
  group,
  level,
  variant,
  vars: {},
  fix: null,
  alt: null,
  ...extra,
});
const problems = {
  checks: [
    check("mic_muted", "mic", "warn", "muted", { fix: { kind: "core", action: "mic_unmute" } }),
    check("mic_level", "mic", "warn", "low", { vars: { pct: 50 }, fix: { kind: "core", action: "mic_level" } }),
    check("mic_route", "connection", "error", "wrong_device", {
      vars: {
        apps: "Discord",
        device: "USB Audio Device — çok uzun bir mikrofon adı (Analog Stereo)",
        installed: "Tulmo Mikrofon",
      },
      fix: { kind: "install_apo", device: "m1" },
      alt: { kind: "safe_mode" },
    }),
    check("target", "output", "info", "speaker_only", { fix: { kind: "core", action: "target_both" } }),
    check("speaker", "output", "ok", "ok", { vars: { device: "Test Hoparlör" } }),
    check("disk", "system", "ok", "ok", { vars: { gb: 41 } }),
  ],
  problems: 3,
  worst: "error",
};
const history = [
  { at_ms: Date.now() - 60_000, kind: "resolved", id: "mic_muted", variant: "muted", level: "warn" },
  { at_ms: Date.now() - 360_000, kind: "appeared", id: "mic_muted", variant: "muted", level: "warn" },
];
const s = new Session();
try {
  await s.startCore();
  await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true } });
  await s.seed();
  await s.startUi();
  const page = await s.openPage();
  let fixture = false;
  await page.route("**/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    const m = body.args?.method;
    if (fixture && m === "health.check")
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: true, value: problems }),
      });
    if (m === "health.history")
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: true, value: history }),
      });
    return route.fallback();
  });
  for (const theme of ["light", "dark"]) {
    for (const lang of ["tr", "en"]) {
      await s.rpc("ui.set", { key: "ui.lang", value: lang });
      await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true, theme } });
      fixture = false;
      await page.reload();
      await page.locator('[data-open="doctor"]').click();
      await page.locator('.doc-vitals:not([data-verdict="scan"])').waitFor();
      await page.waitForTimeout(1200);
      await page.screenshot({ path: path.join(out, `doctor-core-${theme}-${lang}.png`) });
      await page.locator(".doc-close").click();
      fixture = true;
      await page.locator('[data-open="doctor"]').click();
      await page.locator('.doc-vitals[data-verdict="bad"]').waitFor();
      await page.waitForTimeout(400);
      await page.screenshot({ path: path.join(out, `doctor-problems-${theme}-${lang}.png`) });
      await page.locator(".doc-history .doc-group-head").click();
      await page.locator(".doc-ev").first().waitFor();
      await page.locator(".doc-scroll").evaluate((e) => (e.scrollTop = e.scrollHeight));
      await page.screenshot({ path: path.join(out, `doctor-history-${theme}-${lang}.png`) });
      await page.locator(".doc-close").click();
    }
  }
  // The smoothness block: before a measurement, and after a poor one.
  await page.evaluate(() => localStorage.removeItem("tulmo.perfLast"));
  for (const lang of ["tr", "en"]) {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true } });
    fixture = false;
    await page.evaluate(() => localStorage.removeItem("tulmo.perfLast"));
    await page.reload();
    await page.locator('[data-open="doctor"]').click();
    await page.locator(".pa-block").waitFor();
    await page.screenshot({ path: path.join(out, `smooth-before-${lang}.png`) });
    await page.locator(".pa-hud").waitFor({ timeout: 5000 });
    await page.waitForTimeout(1500);
    await page.screenshot({ path: path.join(out, `smooth-measuring-${lang}.png`) });
    await page.locator(".pa-hud").waitFor({ state: "detached", timeout: 15000 });
    await page.evaluate(() =>
      localStorage.setItem(
        "tulmo.perfLast",
        JSON.stringify({ stats: { fps: 21, p50: 48, p95: 60, jank: 0.62, frames: 60 }, at: Date.now() }),
      ),
    );
    await page.locator(".doc-close").click();
    await page.locator('[data-open="doctor"]').click();
    await page.locator(".pa-rec").first().waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(out, `smooth-poor-${lang}.png`) });
    await page.locator(".doc-close").click();
  }
  await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "low", tourSeen: 4, perfNoticed: true } });
  await page.reload();
  await page.locator('[data-open="doctor"]').click();
  await page.locator(".pa-block").waitFor();
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(out, "doctor-lite-en.png") });
} finally {
  await s.close();
}
