// The start-up probe and the lite look under Chromium, whose software
// renderer makes the probe say "software"; and the doctor opened for a
// pending acceleration trial.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";

describe("start-up probe and lite look", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore({ prefs: { tourSeen: 4, perf: "auto", perfNoticed: false } });
    await s.startUi();
    page = await s.openPage();
  });
  after(() => s.close());

  const lite = () => page.evaluate(() => document.documentElement.getAttribute("data-lite"));

  test("auto: lite after the probe, the notice once, the settings hint", async () => {
    await page.locator(".header").waitFor();
    assert.equal(await lite(), null);
    await waitFor(async () => (await lite()) === "1", { what: "data-lite", timeout: 8000 });
    const notice = page.locator(".notice", { hasText: "Bilgisayarın zorlanıyor gibi" });
    assert.equal(
      await notice.locator(".notice-text").textContent(),
      "Bilgisayarın zorlanıyor gibi (ekran kartı hızlandırması yok). Tulmo akıcı kalsın diye animasyonları ve efektleri azalttım. Tulmo doktoru akıcılığı ölçüp en iyi ayarı önerir.",
    );
    await waitFor(async () => (await s.rpc("ui.get", { key: "ui.prefs" }))?.perfNoticed === true, {
      what: "perfNoticed stored",
    });
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="look"]').click();
    assert.match(
      await page.locator('[data-row="perf"]').textContent(),
      /Bilgisayarın zorlanıyor \(ekran kartı hızlandırması yok\): animasyonlar ve bulanıklık kapalı\./,
    );
    await page.keyboard.press("Escape");
    // The next start probes again but posts nothing.
    await page.reload();
    await waitFor(async () => (await lite()) === "1", { what: "data-lite again", timeout: 8000 });
    await page.waitForTimeout(300);
    assert.equal(await page.locator(".notice", { hasText: "Bilgisayarın zorlanıyor gibi" }).count(), 0);
  });

  test("high has no lite look, low has it", async () => {
    for (const [perf, want] of [
      ["high", null],
      ["low", "1"],
    ]) {
      await s.rpc("ui.set", { key: "ui.prefs", value: { tourSeen: 4, perfNoticed: true, perf } });
      await page.reload();
      await page.locator(".header").waitFor();
      await page.waitForTimeout(perf === "high" ? 3000 : 300);
      assert.equal(await lite(), want, perf);
    }
  });

  test("the first opening measures: the status line, Escape and the veil refused, then a rating", async () => {
    await s.rpc("ui.set", { key: "ui.prefs", value: { tourSeen: 4, perfNoticed: true, perf: "high" } });
    await page.evaluate(() => localStorage.removeItem("tulmo.perfLast"));
    await page.reload();
    await page.locator('[data-open="doctor"]').click();
    await page
      .locator(".pa-hud", { hasText: "Akıcılık ölçülüyor — Tulmo kendi kendini kaydırıyor" })
      .waitFor({ timeout: 5000 });
    // The status line covers neither the footer's text nor its send button.
    const box = (sel) => page.locator(sel).boundingBox();
    const hud = await box(".pa-hud");
    for (const sel of [".doc-foot", '[data-act="send"]', ".doc-scroll"]) {
      const b = await box(sel);
      const apart =
        hud.y + hud.height <= b.y || b.y + b.height <= hud.y || hud.x + hud.width <= b.x || b.x + b.width <= hud.x;
      assert.ok(apart, `status line over ${sel}: ${JSON.stringify({ hud, b })}`);
    }
    await page.keyboard.press("Escape");
    await page.mouse.click(10, 690);
    assert.equal(await page.locator(".doc-panel").count(), 1);
    await page.locator(".pa-hud").waitFor({ state: "detached", timeout: 15_000 });
    const rating = await page.locator(".pa-block").getAttribute("data-rating");
    assert.ok(["good", "fair", "poor"].includes(rating), rating);
    assert.match(
      await page.locator(".pa-summary").textContent(),
      /^Saniyede \d+ kare çiziliyor, takılan kare oranı %\d+\./,
    );
    const last = await page.evaluate(() => JSON.parse(localStorage.getItem("tulmo.perfLast")));
    assert.equal(typeof last.stats.fps, "number");
    await page.keyboard.press("Escape");
    await page.locator(".doc-panel").waitFor({ state: "detached" });
  });

  test("a trial a minute old opens the doctor; one 16 minutes old does not", async () => {
    await s.rpc("ui.set", { key: "ui.prefs", value: { tourSeen: 4, perfNoticed: true, perf: "high" } });
    for (const [age, opens] of [
      [60_000, true],
      [16 * 60_000, false],
    ]) {
      await page.evaluate((a) => {
        localStorage.setItem(
          "tulmo.perfTrial",
          JSON.stringify({ change: "gpu_off", before: { fps: 30, jank: 0.2 }, at: Date.now() - a }),
        );
      }, age);
      await page.reload();
      await page.locator(".header").waitFor();
      await page.waitForTimeout(900);
      assert.equal(await page.locator(".doc-panel").count(), 0);
      await page.waitForTimeout(1200);
      assert.equal(await page.locator(".doc-panel").count(), opens ? 1 : 0, `age ${age}`);
      await page.evaluate(() => localStorage.removeItem("tulmo.perfTrial"));
    }
    assert.deepEqual(s.pageErrors, []);
  });
});
