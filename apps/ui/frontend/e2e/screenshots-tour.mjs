// Screenshots of the product tour (two steps) and the update dialog (idle,
// downloading, failed) in both languages, for a person to look at:
//   node e2e/screenshots-tour.mjs <out folder>

import { mkdirSync } from "node:fs";
import path from "node:path";

import { Session } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const MB = 1048576;
const online = (update) => ({
  current: "0.0.108",
  latest: {
    version: "0.0.109",
    size: 48.4 * MB,
    notes_tr: "• Arama daha hızlı.\n• Doktor mikrofon yolunu gösteriyor.",
    notes_en: "• Faster search.\n• The doctor shows the microphone route.",
  },
  update_available: true,
  update,
});
const s = new Session();
try {
  await s.startCore();
  await s.seed();
  await s.startUi();
  const page = await s.openPage();
  let status = null;
  await page.route("**/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.args?.method !== "status" || status === null) return route.fallback();
    const res = await route.fetch();
    const j = await res.json();
    if (j.ok) j.value.online = status;
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(j) });
  });
  const emit = (o) =>
    s.bridge("/test/core-event", { method: "POST", body: { label: "main", event: { type: "online", online: o } } });
  for (const theme of ["light", "dark"]) {
    for (const lang of ["tr", "en"]) {
      await s.rpc("ui.set", { key: "ui.lang", value: lang });
      await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true, theme } });
      status = null;
      await page.reload();
      await page.locator(".header").waitFor();
      await page.evaluate(() => window.dispatchEvent(new Event("tulmo-tour")));
      await page.locator(".tour-card").waitFor();
      await page.waitForTimeout(600);
      await page.screenshot({ path: path.join(out, `tour-add-${theme}-${lang}.png`) });
      await page.keyboard.press("ArrowRight");
      await page.waitForTimeout(600);
      await page.screenshot({ path: path.join(out, `tour-pads-${theme}-${lang}.png`) });
      await page.keyboard.press("Escape");
      status = online({ phase: "idle", received: 0, total: 0 });
      await page.reload();
      await page.locator(".upd-dialog").waitFor();
      await page.waitForTimeout(500);
      await page.screenshot({ path: path.join(out, `update-idle-${theme}-${lang}.png`) });
      await emit(online({ phase: "downloading", received: 20.5 * MB, total: 48.4 * MB }));
      await page.waitForTimeout(400);
      await page.screenshot({ path: path.join(out, `update-downloading-${theme}-${lang}.png`) });
      await emit(
        online({
          phase: "failed",
          received: 0,
          total: 0,
          reason: "imza doğrulanamadı: paket bozuk ya da değiştirilmiş",
        }),
      );
      await page.waitForTimeout(400);
      await page.screenshot({ path: path.join(out, `update-failed-${theme}-${lang}.png`) });
    }
  }
} finally {
  await s.close();
}
