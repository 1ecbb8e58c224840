// The smoothness test's measurements shaped by the clock: the page's frames
// come every `step` ms of Playwright's clock, so a rating, a comparison and
// a trial's verdict are what the steps make them. Chromium's software
// renderer makes acceleration the suspect of a poor rating.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Session, sox } from "./harness.mjs";

// Animation frames at a fixed step of the page's (fake) clock.
const kFrames = () => {
  window.__frameStep = Number(localStorage.getItem("test.frameStep") ?? "16");
  window.requestAnimationFrame = (cb) => setTimeout(() => cb(performance.now()), window.__frameStep);
};

// Moves the page's clock on in small steps until `cond` holds.
async function advance(page, cond, what, limitMs = 30_000) {
  for (let spent = 0; spent < limitMs; spent += 100) {
    if (await cond()) return;
    await page.clock.runFor(100);
  }
  throw new Error(`clock ran out waiting for ${what}`);
}

// The highest scroll of the sound list during one measurement, and where
// it is left afterwards.
async function scrollDuring(page) {
  await page.evaluate(() => {
    const grid = document.querySelector(".grid-area");
    window.__maxScroll = 0;
    grid.addEventListener("scroll", () => (window.__maxScroll = Math.max(window.__maxScroll, grid.scrollTop)));
  });
  await page.locator('[data-open="doctor"]').click();
  await advance(page, async () => (await page.locator(".pa-hud").count()) > 0, "the measurement to start");
  await advance(page, async () => (await page.locator(".pa-hud").count()) === 0, "the measurement to end");
  return page.evaluate(() => ({ max: window.__maxScroll, after: document.querySelector(".grid-area").scrollTop }));
}

describe("smoothness measurements on the clock", { timeout: 180_000 }, () => {
  const s = new Session();
  let page;
  let calls = [];

  before(async () => {
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
    await page.clock.install();
    await page.addInitScript(kFrames);
    await page.route("**/invoke", (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.cmd === "set_gpu_enabled" || body.cmd === "restart_ui") {
        calls.push({ cmd: body.cmd, args: body.args });
        return route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ ok: true, value: null }),
        });
      }
      return route.fallback();
    });
  });
  after(() => s.close());

  const advanceUntil = (cond, what) => advance(page, cond, what);
  const step = (ms) =>
    page.evaluate((v) => ((window.__frameStep = v), localStorage.setItem("test.frameStep", String(v))), ms);
  const level = () => page.locator(".pa-level").textContent();
  const fresh = async (frameStep, storage = {}) => {
    await s.rpc("ui.set", { key: "ui.prefs", value: { tourSeen: 4, perfNoticed: true, perf: "high" } });
    await page.evaluate(
      ({ frameStep: f, storage: st }) => {
        localStorage.clear();
        localStorage.setItem("test.frameStep", String(f));
        for (const [k, v] of Object.entries(st)) localStorage.setItem(k, JSON.stringify(v));
      },
      { frameStep, storage },
    );
    calls = [];
    await page.reload();
    await page.locator(".header").waitFor();
    // From here on only the test moves the clock: frames come at exact steps.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
  };
  const measured = async () => {
    await advanceUntil(async () => (await page.locator(".pa-hud").count()) > 0, "the measurement to start");
    // The live figure goes with "measuring", never with "not measured".
    assert.equal(await level(), "Ölçülüyor…");
    await advanceUntil(async () => (await page.locator(".pa-hud").count()) === 0, "the measurement to end");
  };

  test("16 ms frames are smooth; 50 ms ones are poor, with the light look and acceleration offered", async () => {
    await fresh(16);
    await page.locator('[data-open="doctor"]').click();
    await measured();
    assert.equal(await level(), "Akıcı");
    const fps = /^Saniyede (\d+) kare çiziliyor, takılan kare oranı %0\./.exec(
      await page.locator(".pa-summary").textContent(),
    );
    assert.ok(fps && Number(fps[1]) >= 55 && Number(fps[1]) <= 63, fps?.[0]);
    await page.locator(".doc-close").click();

    await fresh(50);
    await page.locator('[data-open="doctor"]').click();
    await measured();
    assert.equal(await level(), "Takılıyor");
    assert.deepEqual(await page.locator(".pa-rec").evaluateAll((els) => els.map((e) => e.getAttribute("data-rec"))), [
      "lite_on",
      "gpu_off",
    ]);
  });

  test("the light look that helps stays; one that does not is undone", async () => {
    for (const [after, want, perf] of [
      [16, /^İşe yaradı: 20 → 6\d kare\/sn, takılma %100 → %0\.$/, "low"],
      [100, /^İşe yaramadı \(20 → 10 kare\/sn\); eski ayara döndürdüm\.$/, "high"],
    ]) {
      await fresh(50);
      await page.locator('[data-open="doctor"]').click();
      await measured();
      await step(after);
      await page.locator('[data-rec="lite_on"] button').click();
      await measured();
      await advanceUntil(async () => (await page.locator(".pa-result").count()) > 0, "the result");
      assert.match(await page.locator(".pa-result").textContent(), want);
      assert.equal((await s.rpc("ui.get", { key: "ui.prefs" })).perf, perf);
      await page.locator(".doc-close").click();
    }
  });

  test("turning acceleration off is a trial across a restart", async () => {
    await fresh(50);
    await page.locator('[data-open="doctor"]').click();
    await measured();
    await page.locator('[data-rec="gpu_off"] button').click();
    await advanceUntil(async () => calls.length >= 2, "set_gpu_enabled and restart_ui");
    assert.deepEqual(calls, [
      { cmd: "set_gpu_enabled", args: { enabled: false } },
      { cmd: "restart_ui", args: null },
    ]);
    const trial = await page.evaluate(() => JSON.parse(localStorage.getItem("tulmo.perfTrial")));
    assert.equal(trial.change, "gpu_off");
    assert.deepEqual(trial.before, { fps: 20, jank: 1 });
    assert.equal(typeof trial.at, "number");
  });

  test("a trial's verdict: acceleration off that did not help is turned back on; on that did not hurt is kept", async () => {
    for (const [change, want, undo] of [
      [
        "gpu_off",
        /^Donanım hızlandırma değişikliği işe yaramadı \(63 → 6\d kare\/sn\)\. Eski ayara döndürdüm; yeniden açınca geçerli olur\./,
        [{ cmd: "set_gpu_enabled", args: { enabled: true } }],
      ],
      ["gpu_on", /^Donanım hızlandırma değişikliği işe yaradı: 63 → 6\d kare\/sn\.$/, []],
    ]) {
      const now = await page.evaluate(() => Date.now());
      await fresh(16, { "tulmo.perfTrial": { change, before: { fps: 63, jank: 0 }, at: now - 60_000 } });
      await advanceUntil(async () => (await page.locator(".doc-panel").count()) > 0, "the doctor to open");
      await measured();
      await advanceUntil(async () => (await page.locator(".pa-result").count()) > 0, "the verdict");
      assert.match(await page.locator(".pa-result").textContent(), want);
      assert.deepEqual(
        calls.filter((c) => c.cmd === "set_gpu_enabled"),
        undo,
      );
      assert.equal(await page.evaluate(() => localStorage.getItem("tulmo.perfTrial")), null);
    }
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("the measurement scrolls a long list only", { timeout: 180_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    // 60 sounds written straight into a stopped core's library.
    await s.startCore();
    s.core.kill("SIGINT");
    await new Promise((r) => s.core.once("exit", r));
    const tone = sox(s.file("tone.wav"), 1);
    const dir = path.join(s.root, "files", "many");
    mkdirSync(dir);
    const sql = ["BEGIN;"];
    for (let i = 1; i <= 60; ++i) {
      const p = path.join(dir, `ses-${i}.wav`);
      symlinkSync(tone, p);
      sql.push(
        `INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, source_channels, true_peak, added_ms) VALUES (${i}, '${p}', 'Ses ${i}', 'h${i}', 1, 1000, 48000, 2, 0.5, 1);`,
      );
    }
    sql.push("COMMIT;");
    execFileSync("sqlite3", [path.join(s.env.TULMO_DATA_DIR, "library.db")], { input: sql.join("\n") });
    await s.startCore({ readyTimeout: 60_000 });
    await s.startUi();
    page = await s.openPage();
    await page.locator(".list .row").first().waitFor({ timeout: 60_000 });
    await page.clock.install();
    await page.addInitScript(kFrames);
    await page.reload();
    await page.locator(".list .row").first().waitFor({ timeout: 60_000 });
  });
  after(() => s.close());

  test("60 sounds are scrolled and put back", async () => {
    await page.locator(".grid-area").evaluate((g) => (g.scrollTop = 120));
    const r = await scrollDuring(page);
    assert.ok(r.max > 1000, JSON.stringify(r));
    assert.equal(r.after, 120);
  });
});

describe("the measurement leaves a short list alone", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
    await page.clock.install();
    await page.addInitScript(kFrames);
    await page.reload();
    await page.locator(".list .row").first().waitFor();
  });
  after(() => s.close());

  test("3 sounds are not scrolled", async () => {
    assert.deepEqual(await scrollDuring(page), { max: 0, after: 0 });
  });
});
