// The in-game menu's page on the overlay's bridge against a real core:
// opening through "menu.toggle", the hold, searching, playing and closing.

import assert from "node:assert/strict";
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { binDir, Session, waitFor } from "./harness.mjs";

// A copy of the core with a tulmo-ui beside it that runs the real one on the
// test bridge, so that the core starts (and owns) the bridge overlay; the
// bridge's address line goes to a file.
function coreOwningTheBridge(s) {
  const dir = path.join(s.root, "core-bin");
  mkdirSync(dir, { recursive: true });
  copyFileSync(path.join(binDir, "tulmo-core"), path.join(dir, "tulmo-core"));
  chmodSync(path.join(dir, "tulmo-core"), 0o755);
  const address = path.join(s.root, "bridge-address");
  writeFileSync(path.join(dir, "tulmo-ui"), `#!/bin/sh\nexec '${path.join(binDir, "tulmo-ui")}' "$@" --test-bridge > '${address}'\n`, { mode: 0o755 });
  return { exe: path.join(dir, "tulmo-core"), address };
}

async function bridgeFrom(s, address) {
  const line = await waitFor(() => {
    try {
      return /^(http:\/\/127\.0\.0\.1:(\d+)\/)#t=([0-9a-f]{64})$/m.exec(readFileSync(address, "utf8"));
    } catch {
      return null;
    }
  }, { what: "the bridge address", timeout: 15_000 });
  s.base = line[1];
  s.url = line[0];
  s.token = line[3];
}

describe("in-game menu", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  const panel = () => page.locator("[data-testid=gm-panel]");
  const windows = async () => (await s.bridge("/test/windows")).json();
  const toggle = () => s.rpc("menu.toggle");

  before(async () => {
    const owned = coreOwningTheBridge(s);
    await s.startCore({ exe: owned.exe });
    await s.seed();
    await s.rpc("ui.set", { key: "ui.menu", value: { closeOnPlay: false, tab: "recent" } });
    // A menu hotkey wishes the overlay: the core starts the bridge.
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, menu_hotkey: "F9" });
    await bridgeFrom(s, owned.address);
    page = await s.openPage("?menu");
    await page.waitForFunction(() => typeof window.__tulmoTest === "object");
    await s.bridge("/test/foreground", { method: "POST", body: { id: 4242, x: 10, y: 10, width: 400, height: 300 } });
  });
  after(() => s.close());

  const openMenu = async () => {
    // Toggles within 600 ms of the last are dropped: one, then wait.
    await waitFor(async () => {
      if ((await panel().count()) === 0) await toggle();
      return (await panel().count()) === 1;
    }, { what: "the menu open", timeout: 15_000, interval: 1000 });
  };

  test("opens with the focus, restores the tab, lists and searches", async () => {
    await openMenu();
    const w = (await windows()).windows.menu;
    assert.deepEqual([w.visible, w.no_activate, w.override_redirect], [true, false, false]);
    assert.equal((await windows()).saved, 4242);
    await waitFor(async () => (await page.evaluate(() => document.activeElement?.className)) === "gm-search", { what: "the search field focused" });
    assert.equal(await page.locator(".gm-src.on").getAttribute("data-tab"), "recent");
    await page.locator('.gm-src[data-tab="all"]').click();
    await waitFor(async () => (await page.locator("[data-testid=gm-pad]").count()) === 3, { what: "three pads" });
    assert.deepEqual(await s.rpc("ui.get", { key: "ui.menu" }), { closeOnPlay: false, tab: "all" });
    await page.locator(".gm-search").fill("isik");
    assert.equal(await page.locator("[data-testid=gm-pad] .gm-name").first().textContent(), "Işık");
    await page.locator(".gm-search").fill("zzz");
    await page.getByText("“zzz” bulunamadı.").waitFor();
    await page.keyboard.press("Escape");
    await waitFor(async () => (await page.locator(".gm-search").inputValue()) === "", { what: "the query cleared" });
  });

  test("Enter plays and stops; the stop button stops all", async () => {
    await page.locator(".gm-search").focus();
    await page.keyboard.press("Enter");
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 1, { what: "a live pad" });
    await page.keyboard.press("Enter");
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 0, { what: "stopped" });
    await page.keyboard.press("1");
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 1, { what: "1 plays" });
    await page.locator(".gm-stop").click();
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 0, { what: "all stopped" });
  });

  test("controls change the core's settings", async () => {
    await page.locator(".gm-target").getByText("Mikrofon", { exact: true }).click();
    await waitFor(async () => (await s.rpc("settings.get")).target === "mic", { what: "target mic" });
    await page.locator('[data-fader="mic_volume"]').fill("1.25");
    await waitFor(async () => (await s.rpc("settings.get")).mic_volume === 1.25, { what: "mic volume" });
    const before = (await s.rpc("settings.get")).voice.enabled;
    await page.locator(".gm-switch input").first().click();
    await waitFor(async () => (await s.rpc("settings.get")).voice.enabled === !before, { what: "voice flipped" });
  });

  test("Escape closes and hands the focus back; a full-screen game gets no focus", async () => {
    await page.locator(".gm-search").focus();
    await page.keyboard.press("Escape");
    await waitFor(async () => !(await windows()).windows.menu.visible, { what: "the menu hidden" });
    assert.deepEqual((await windows()).handed_focus, [4242]);
    await s.bridge("/test/foreground", { method: "POST", body: { id: 777, x: 0, y: 0, width: 1920, height: 1080 } });
    await openMenu();
    const w = (await windows()).windows.menu;
    assert.deepEqual([w.no_activate, w.override_redirect], [true, true]);
    assert.match(await page.locator("[data-testid=gm-foot]").textContent(), /Tam ekran oyun: fareyi serbest bırakmak için oyunda bas\. Kapatmak için menü tuşu\./);
  });
});
