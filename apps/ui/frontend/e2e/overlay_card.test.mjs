// The overlay's bridge (`tulmo-ui --overlay --test-bridge`) with the
// translator card's page: its commands, the events each page gets, the
// card's placement on the scripted monitors, and what the card shows.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";

const monitors = [
  { x: 0, y: 0, width: 1920, height: 1080, primary: true, work: { x: 0, y: 0, width: 1920, height: 1040 } },
];

describe("overlay bridge and translator card", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  const card = () => page.locator("[data-testid=ov-card]");
  const windows = async () => (await s.bridge("/test/windows")).json();
  const event = (ev) => s.rpc("test.event", { event: ev });
  const setTranslator = async (change) => {
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, translator: { ...settings.translator, ...change } });
  };

  before(async () => {
    await s.startCore();
    await setTranslator({ card_pos: "bottom", overlay: true, hotkey: "F8" });
    await s.startUi({ args: ["--overlay"] });
    assert.equal((await s.bridge("/test/monitors", { method: "POST", body: monitors })).status, 200);
    page = await s.openPage("?overlay");
    await page.clock.install();
    await page.waitForFunction(() => typeof window.__tulmoTest === "object");
    await waitFor(async () => (await page.locator("html.ov").count()) === 1, { what: "the see-through class" });
    // The relay has resynchronised once the card flag is in.
    await waitFor(
      async () => {
        await event({ type: "translator", turn: { phase: "working" } });
        return (await windows()).windows.overlay.visible;
      },
      { what: "the card placed", timeout: 10_000 },
    );
  });
  after(() => s.close());

  test("commands and labels", async () => {
    const call = async (label, cmd, args = null) =>
      (await s.bridge("/invoke", { method: "POST", body: { label, cmd, args } })).json();
    assert.deepEqual(await call("menu", "discord_installed"), {
      ok: false,
      error: "komut bu pencerede yok: discord_installed",
    });
    assert.equal((await call("main", "rpc", { method: "ping" })).ok, false);
    assert.equal((await s.bridge("/events?label=main")).status, 404);
    assert.deepEqual(await call("menu", "rpc", { method: "ping", params: null }), {
      ok: true,
      value: { version: "0.0.108" },
    });
    assert.deepEqual(await call("overlay", "menu_show"), { ok: true, value: "focus" });
    assert.deepEqual(await call("overlay", "menu_hide"), { ok: true, value: null });
  });

  test("the card goes to the bottom of the work area and shows the turn", async () => {
    await event({ type: "translator", turn: { phase: "listening" } });
    await page.getByText("Dinliyorum…").waitFor();
    assert.equal(await page.locator(".ov-bar").count(), 18);
    const w = (await windows()).windows.overlay;
    assert.deepEqual([w.visible, w.x, w.y, w.override_redirect, w.click_through], [true, 600, 580, true, true]);
    const before = await page
      .locator(".ov-bar")
      .nth(9)
      .evaluate((el) => el.style.transform);
    await event({ type: "translator_level", level: 0.5 });
    await waitFor(
      async () =>
        (await page
          .locator(".ov-bar")
          .nth(9)
          .evaluate((el) => el.style.transform)) !== before,
      { what: "raised bars" },
    );
    assert.equal(await page.locator(".ov-stage.pos-bottom").count(), 1);
  });

  test("a finished turn stays its time, then the window is hidden", async () => {
    await event({ type: "translator", turn: { phase: "done", text: "x".repeat(300), copied: true, spoken: true } });
    await page.getByText("Kopyalandı, yapıştırmak için").waitFor();
    assert.match(await card().textContent(), / · mikrofona okundu/);
    await page.clock.runFor(9000);
    assert.equal(await card().count(), 1);
    await page.clock.runFor(900);
    await waitFor(async () => !(await windows()).windows.overlay.visible, { what: "the card window hidden" });
  });

  test("errors, the language pair and the language card", async () => {
    await event({ type: "translator", turn: { phase: "error", error: "too_short" } });
    await page.getByText("Çok kısaydı — konuşurken tuşu basılı tut.").waitFor();
    assert.match(await card().textContent(), /Konuşurken basılı tut:/);
    await event({ type: "translator", turn: { phase: "error", error: "no_voice" } });
    await page.getByText("Bu dilde konuşma sesi yok; çeviri panoya kondu.").waitFor();
    await event({ type: "translator", turn: { phase: "working", source: "auto", target: "en" } });
    await waitFor(async () => (await page.locator(".ov-src").textContent()) === "?", { what: "the unknown source" });
    await event({ type: "translator", turn: { phase: "done", mode: "lang", target: "en" } });
    await page.getByText("Çeviri dili: İngilizce").waitFor();
  });

  test("a grab goes top-centre whatever the flag; with the flag off a turn leaves the window", async () => {
    await setTranslator({ overlay: false });
    await page.clock.runFor(10_000);
    await waitFor(async () => !(await windows()).windows.overlay.visible, { what: "hidden" });
    await event({ type: "grabbed", sound_id: 4, name: "Gol anı" });
    await page.getByText("Kayıt alındı").waitFor();
    assert.match(await card().textContent(), /Gol anı/);
    let w = (await windows()).windows.overlay;
    assert.deepEqual([w.visible, w.x, w.y], [true, 600, 0]);
    await page.clock.runFor(5000);
    await waitFor(async () => !(await windows()).windows.overlay.visible, { what: "hidden after the record card" });
    await event({ type: "translator", turn: { phase: "listening" } });
    await page.getByText("Dinliyorum…").waitFor();
    w = (await windows()).windows.overlay;
    assert.equal(w.visible, false);
  });

  test("the chosen monitor places the card; one beyond the list gives the foreground's", async () => {
    const two = [
      { x: 0, y: 0, width: 1920, height: 1080, primary: true },
      { x: 1920, y: 0, width: 1280, height: 800 },
    ];
    assert.equal((await s.bridge("/test/monitors", { method: "POST", body: two })).status, 200);
    await s.bridge("/test/foreground", { method: "POST", body: { id: 99, x: 100, y: 100, width: 800, height: 600 } });
    await setTranslator({ overlay: true, card_pos: "top" });
    const placedAt = async (screen, x) => {
      const settings = await s.rpc("settings.get");
      await s.rpc("settings.set", { ...settings, overlay_screen: screen });
      await waitFor(
        async () => {
          await event({ type: "translator", turn: { phase: "working" } });
          const w = (await windows()).windows.overlay;
          return w.visible && w.x === x && w.y === 0;
        },
        { what: `the card at (${x}, 0) for screen ${screen}`, interval: 200 },
      );
    };
    await placedAt(1, 1920 + 280);
    await placedAt(40, 600);
    await s.bridge("/test/foreground", { method: "POST", body: { id: 99, x: 2000, y: 100, width: 800, height: 600 } });
    await waitFor(
      async () => {
        await event({ type: "translator", turn: { phase: "working" } });
        return (await windows()).windows.overlay.x === 1920 + 280;
      },
      { what: "the card on the foreground's monitor", interval: 200 },
    );
    assert.equal((await s.bridge("/test/monitors", { method: "POST", body: monitors })).status, 200);
  });

  test("the menu's events reach the menu only", async () => {
    await page.evaluate(() => window.__tulmoTest.record());
    await event({ type: "voice_started", voice: 1 });
    await event({ type: "translator_level", level: 0.1 });
    await waitFor(
      async () => (await page.evaluate(() => window.__tulmoTest.events())).some((e) => e.type === "translator_level"),
      { what: "the level" },
    );
    const types = (await page.evaluate(() => window.__tulmoTest.events())).map((e) => e.type);
    assert.ok(!types.includes("voice_started"), types.join(","));
  });
});
