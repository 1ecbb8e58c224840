// The shortcuts screen against a real core: keyboard detection through the
// shell, reach on the 60 layout, lit and clashing keys, clearing a voice
// hotkey, a big library, the layout bar, the numpad marker and Escape.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Session, sox, waitFor } from "./harness.mjs";

describe("shortcuts screen", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    const devices = s.file("devices");
    writeFileSync(
      devices,
      'N: Name="AT Translated Set 2 keyboard"\nH: Handlers=sysrq kbd event1 leds \nB: EV=120013\n\nN: Name="Keychron K2 Keyboard"\nH: Handlers=sysrq kbd leds event3 \nB: EV=120013\n',
    );
    s.env.TULMO_TEST_INPUT_DEVICES = devices;
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
  });
  after(() => s.close());

  const open = async () => {
    await page.reload();
    await page.locator('[data-open="shortcuts"]').click();
    await page.locator(".sc-screen").waitFor();
  };
  const change = async (patch) => {
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, ...patch });
  };

  test("detects the keyboard through the shell and stores the layout bar's choice", async () => {
    await open();
    const line = page.locator(".sc-detected");
    await line.waitFor();
    assert.equal(await line.textContent(), "Algılandı: Keychron K2 → %75 klavye. Yanlışsa yukarıdan seç.");
    assert.equal(await page.locator('.sc-layouts [data-layout="75"] .sc-dot').count(), 1);
    await page.locator('.sc-layouts [data-layout="60"]').click();
    await waitFor(async () => (await s.rpc("ui.get", { key: "ui.prefs" }))?.keyboard === "60", {
      what: "keyboard stored",
    });
    await page.locator(".sc-detected").waitFor({ state: "detached" });
  });

  test("on the 60 layout: no numpad, Delete behind Fn, F13 among the other keys", async () => {
    await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, hotkey: "Numpad5" });
    await s.rpc("sounds.update", { id: s.sounds["Işık"].id, hotkey: "Delete" });
    await s.rpc("sounds.update", { id: s.sounds["Alkış"].id, hotkey: "F13" });
    await open();
    const row = (id) => page.locator(`.sc-row[data-row="sound:${id}"]`);
    await row(s.sounds["Kapı"].id).waitFor();
    assert.match(await row(s.sounds["Kapı"].id).textContent(), /Bu klavyede bu tuş yok/);
    assert.match(await row(s.sounds["Işık"].id).textContent(), /Bu klavyede Fn ile basılır/);
    assert.doesNotMatch(await row(s.sounds["Alkış"].id).textContent(), /Fn|yok/);
    assert.equal(await page.locator('[data-other] [data-key="f13"].lit').count(), 1);
    assert.match(await page.locator(".sc-banner").textContent(), /^2 kısayol bu klavyede olmayan tuşlarda \(/);
    await page.locator('.sc-layouts [data-layout="full"]').click();
    await page.locator(".sc-banner").waitFor({ state: "detached" });
    assert.equal(await page.locator('[data-chip="missing"]').count(), 0);
    assert.equal(await page.locator(".sc-reach").count(), 0);
  });

  test("two rows on one key light it with a count and no clash; a shared hotkey is a clash", async () => {
    await change({ stop_all_hotkey: "Ctrl+F1", random_hotkey: "Shift+F1" });
    await open();
    const f1 = page.locator('.kb-board [data-key="f1"]');
    await waitFor(
      async () =>
        (await f1
          .locator(".kb-count")
          .textContent()
          .catch(() => "")) === "2",
      { what: "a count of 2" },
    );
    assert.match(await f1.getAttribute("class"), /lit/);
    assert.doesNotMatch(await f1.getAttribute("class"), /clash/);
    // A sound onto a key another sound holds: the core refuses.
    const kapi = page.locator(`.sc-row[data-row="sound:${s.sounds["Kapı"].id}"]`);
    await kapi.locator(".hotkey-capture").click();
    await page.keyboard.press("Delete");
    await kapi.locator(".sc-error").waitFor();
    assert.match(await kapi.locator(".sc-error").textContent(), /zaten/);
    assert.match(await page.locator(".notice-warn").last().textContent(), /zaten/);
  });

  test("clearing a voice hotkey removes its entry, and its row goes", async () => {
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, voice: { ...st.voice, hotkeys: { "builtin:robot": "F8" } } });
    await open();
    const robot = page.locator('.sc-row[data-row="voice:builtin:robot"]');
    await robot.waitFor();
    assert.match(await robot.textContent(), /Robot/);
    await robot.getByRole("button", { name: "Temizle" }).click();
    await waitFor(async () => Object.keys((await s.rpc("settings.get")).voice.hotkeys).length === 0, {
      what: "entry removed",
    });
    await robot.waitFor({ state: "detached" });
  });

  test("a numpad key notes the marker; Escape outside a text field closes", async () => {
    await open();
    await page.keyboard.press("Numpad1");
    assert.equal(await page.evaluate(() => window.localStorage.getItem("tulmo.kb.numpad")), "1");
    await page.locator(".sc-filters .search").focus();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".sc-screen").count(), 1);
    await page.locator(".sc-head h2").click();
    await page.keyboard.press("Escape");
    await page.locator(".sc-screen").waitFor({ state: "detached" });
  });
});

describe("shortcuts screen, a big library", { timeout: 120_000 }, () => {
  const s = new Session();
  after(() => s.close());

  test("500 sounds with hotkeys show 300 sound rows", async () => {
    // The first start makes library.db; the sounds go in while it is stopped.
    await s.startCore();
    s.core.kill("SIGINT");
    await new Promise((r) => s.core.once("exit", r));
    const tone = sox(s.file("tone.wav"), 1);
    const mods = ["Ctrl", "Shift", "Alt", "Win"];
    const combos = [];
    for (let m = 1; m < 16; ++m) combos.push(mods.filter((_, b) => m & (1 << b)).join("+"));
    const keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const sql = ["BEGIN;"];
    const links = path.join(s.root, "files", "many");
    mkdirSync(links);
    for (let i = 1; i <= 500; ++i) {
      const p = path.join(links, `ses-${i}.wav`);
      symlinkSync(tone, p);
      const hk = `${combos[i % 15]}+${keys[Math.floor(i / 15) % keys.length]}`;
      sql.push(
        `INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, source_channels, true_peak, added_ms, hotkey) VALUES (${i}, '${p}', 'Ses ${i}', 'h${i}', 1, 1000, 48000, 2, 0.5, 1, '${hk}');`,
      );
    }
    sql.push("COMMIT;");
    execFileSync("sqlite3", [path.join(s.env.TULMO_DATA_DIR, "library.db")], { input: sql.join("\n") });
    await s.startCore({ readyTimeout: 60_000 });
    await s.startUi();
    const page = await s.openPage();
    await page.locator('[data-open="shortcuts"]').click();
    await page.locator('[data-chip="sounds"]').click();
    await waitFor(async () => (await page.locator('section[data-group="sounds"] .sc-row').count()) === 300, {
      what: "300 rows",
    });
    assert.match(await page.locator('section[data-group="sounds"] h3').textContent(), /500/);
  });
});
