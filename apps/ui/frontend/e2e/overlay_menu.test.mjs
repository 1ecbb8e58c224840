// The in-game menu's page on the overlay's bridge against a real core and
// the fake maker service: opening through "menu.toggle" (and a request the
// core kept while it started the overlay), searching, playing, the pack
// tiles and closing.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chromium } from "playwright-core";

import { startFake } from "./fake_maker.mjs";
import { Session, sox, subscribe, waitFor, which } from "./harness.mjs";
import { bridgeFrom, coreOwningTheBridge } from "./overlay_bridge.mjs";

const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bob" };
const pack = (id, name, cover, items) => ({
  id,
  name,
  description: null,
  public: true,
  collab: false,
  cover,
  owner: bob,
  mine: false,
  following: true,
  followers: 1,
  sounds: items.length,
  can_edit: false,
  editors: [],
  duration_ms: 1000,
  items,
});
const drum = {
  id: "DaVuLsEs0001",
  name: "Davul",
  category: null,
  transcript: null,
  duration_ms: 800,
  format: "wav",
  added_by: bob,
  added_at: 1,
};

// Two followed packs on the fake, one with a cover picture and one without,
// synced by the core as a signed-in account.
async function followPacks(s) {
  const dir = path.join(s.root, "fake");
  mkdirSync(dir, { recursive: true });
  sox(path.join(dir, "davul.wav"), 0.8, 300);
  const fake = await startFake(dir, {
    users: { tok: ada, tok2: bob },
    sounds: { DaVuLsEs0001: { format: "wav", name: "Davul", owner: "tok2", public: true, file: "davul.wav" } },
    packs: {
      KaPaKlIpAkEt: pack("KaPaKlIpAkEt", "Kapaklı", "/covers/kapak.png", []),
      AbCdEfGhIjKl: pack("AbCdEfGhIjKl", "Türkçe", null, [drum]),
    },
  });
  const png = path.join(dir, "kapak.png");
  execFileSync("ffmpeg", [
    "-loglevel",
    "error",
    "-f",
    "lavfi",
    "-i",
    "color=c=0x2a9d8f:s=32x32",
    "-frames:v",
    "1",
    png,
  ]);
  await fake.picture("/covers/kapak.png", readFileSync(png));
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
    { mode: 0o600 },
  );
  s.env.TULMO_SERVER = fake.base;
  return fake;
}

describe("in-game menu", { timeout: 120_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const panel = () => page.locator("[data-testid=gm-panel]");
  const windows = async () => (await s.bridge("/test/windows")).json();
  const toggle = () => s.rpc("menu.toggle");

  before(async () => {
    fake = await followPacks(s);
    const owned = coreOwningTheBridge(s);
    await s.startCore({ exe: owned.exe });
    await s.seed();
    for (const id of ["KaPaKlIpAkEt", "AbCdEfGhIjKl"]) await s.rpc("packs.sync", { id, follow: true });
    await s.rpc("ui.set", { key: "ui.menu", value: { closeOnPlay: false, tab: "recent" } });
    // A menu hotkey wishes the overlay: the core starts the bridge.
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, menu_hotkey: "F9" });
    await bridgeFrom(s, owned.address);
    page = await s.openPage("?menu");
    await page.waitForFunction(() => typeof window.__tulmoTest === "object");
    await s.bridge("/test/foreground", { method: "POST", body: { id: 4242, x: 10, y: 10, width: 400, height: 300 } });
  });
  after(async () => {
    await s.close();
    fake?.stop();
  });

  const openMenu = async () => {
    // Toggles within 600 ms of the last are dropped: one, then wait.
    await waitFor(
      async () => {
        if ((await panel().count()) === 0) await toggle();
        return (await panel().count()) === 1;
      },
      { what: "the menu open", timeout: 15_000, interval: 1000 },
    );
  };

  test("opens with the focus, restores the tab, lists and searches", async () => {
    await openMenu();
    const w = (await windows()).windows.menu;
    assert.deepEqual([w.visible, w.no_activate, w.override_redirect], [true, false, false]);
    assert.equal((await windows()).saved, 4242);
    await waitFor(async () => (await page.evaluate(() => document.activeElement?.className)) === "gm-search", {
      what: "the search field focused",
    });
    assert.equal(await page.locator(".gm-src.on").getAttribute("data-tab"), "recent");
    await page.locator('.gm-src[data-tab="all"]').click();
    await waitFor(async () => (await page.locator("[data-testid=gm-pad]").count()) === 4, { what: "four pads" });
    assert.deepEqual(await s.rpc("ui.get", { key: "ui.menu" }), { closeOnPlay: false, tab: "all" });
    await page.locator(".gm-search").fill("isik");
    assert.equal(await page.locator("[data-testid=gm-pad] .gm-name").first().textContent(), "Işık");
    await page.locator(".gm-search").fill("zzz");
    await page.getByText("“zzz” bulunamadı.").waitFor();
    await page.keyboard.press("Escape");
    await waitFor(async () => (await page.locator(".gm-search").inputValue()) === "", { what: "the query cleared" });
  });

  // What the speaker ("spk") and the virtual microphone's sink ("vmic") have
  // rendered from now until `until` holds, summed.
  const rendered = async (until) => {
    const sum = { spk: 0, vmic: 0, vmicFrames: 0 };
    await waitFor(
      async () => {
        const [spk, vmic] = [
          await s.rpc("test.rendered", { device: "spk" }),
          await s.rpc("test.rendered", { device: "vmic" }),
        ];
        sum.spk += spk.loud_frames;
        sum.vmic += vmic.loud_frames;
        sum.vmicFrames += vmic.frames;
        return until(sum);
      },
      { what: "rendered sound", timeout: 10_000, interval: 100 },
    );
    return sum;
  };
  const drain = async () => {
    for (const device of ["spk", "vmic"]) await s.rpc("test.rendered", { device });
  };

  test("Enter plays on both mixes and stops; the stop button stops all", async () => {
    await page.locator(".gm-search").focus();
    await drain();
    await page.keyboard.press("Enter");
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 1, { what: "a live pad" });
    await rendered((sum) => sum.spk > 0 && sum.vmic > 0);
    await page.keyboard.press("Enter");
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 0, { what: "stopped" });
    await page.keyboard.press("1");
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 1, { what: "1 plays" });
    await page.locator(".gm-stop").click();
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 0, { what: "all stopped" });
  });

  test("a right click previews on the speaker, a second one starts another voice", async () => {
    const events = await subscribe(s.socket);
    try {
      const pad = page.locator("[data-testid=gm-pad]", { hasText: "Kapı" });
      await drain();
      await pad.click({ button: "right" });
      await pad.click({ button: "right" });
      const started = await waitFor(
        () => {
          const got = events.events.filter((e) => e?.type === "voice_started" && e.sound_id === s.sounds["Kapı"].id);
          return got.length === 2 && got;
        },
        { what: "two voices of Kapı" },
      );
      assert.deepEqual(
        started.map((e) => e.target),
        ["speaker", "speaker"],
      );
      assert.notEqual(started[0].voice, started[1].voice);
      // Heard on the speaker, while the microphone's sink renders silence
      // (over at least 0.1 s of its frames). The two voices overlap by as
      // much as the clicks were apart, so their loud frames are not counted.
      const sum = await rendered((x) => x.spk > 0 && x.vmicFrames > 4800);
      assert.equal(sum.vmic, 0);
      // The page's own context menu stays shut: the menu is still the page.
      assert.equal(await page.locator("[data-testid=gm-panel]").count(), 1);
      await page.locator(".gm-stop").click();
      await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 0, { what: "all stopped" });
    } finally {
      events.close();
    }
  });

  test("pack tiles: the cover picture, else the letter on the id's hue; a tile lists its pack", async () => {
    const covered = page.locator('.gm-pack[data-pack="KaPaKlIpAkEt"] img.gm-pack-cover');
    await waitFor(
      async () =>
        (await covered.count()) === 1 && (await covered.evaluate((img) => img.complete && img.naturalWidth)) === 32,
      { what: "the cover loaded" },
    );
    const letter = page.locator('.gm-pack[data-pack="AbCdEfGhIjKl"] .gm-pack-letter');
    assert.equal(await letter.textContent(), "T");
    assert.equal(await letter.getAttribute("data-hue"), "85");
    const tile = page.locator('.gm-pack[data-pack="AbCdEfGhIjKl"]');
    assert.equal(await tile.locator(".gm-n").textContent(), "1");
    await tile.click();
    await waitFor(
      async () => (await page.locator("[data-testid=gm-pad] .gm-name").allTextContents()).join() === "Davul",
      { what: "the pack's sound alone" },
    );
    await page.locator('.gm-src[data-tab="all"]').click();
    await waitFor(async () => (await page.locator("[data-testid=gm-pad]").count()) === 4, { what: "all four again" });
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
    assert.match(
      await page.locator("[data-testid=gm-foot]").textContent(),
      /Tam ekran oyun: fareyi serbest bırakmak için oyunda bas\. Kapatmak için menü tuşu\./,
    );
  });

  test("a long name keeps its first words on the tile, two lines at most, the whole name in its title", async () => {
    const long = "Çok uzun bir ses adı ki karoya sığmaz ve üç satırı da aşar";
    await s.rpc("sounds.import", { paths: [sox(s.file(`${long}.wav`), 0.3, 900)] });
    await openMenu();
    await page.locator('.gm-src[data-tab="all"]').click();
    await page.locator(".gm-search").fill("uzun bir ses");
    const name = page.locator("[data-testid=gm-pad] .gm-name").first();
    await name.waitFor();
    assert.equal(await name.getAttribute("title"), long);
    const box = await name.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const pad = el.closest(".gm-pad").getBoundingClientRect();
      const star = el.closest(".gm-pad").querySelector(".gm-star").getBoundingClientRect();
      return {
        top: r.top,
        bottom: r.bottom,
        height: r.height,
        padTop: pad.top,
        padBottom: pad.bottom,
        starBottom: star.bottom,
        line: parseFloat(getComputedStyle(el).lineHeight),
      };
    });
    // Inside the tile, under the star, and no taller than two lines.
    assert.ok(box.top >= box.starBottom && box.bottom <= box.padBottom, JSON.stringify(box));
    assert.ok(box.height <= 2 * box.line + 1 && box.height > box.line, JSON.stringify(box));
    await page.locator(".gm-search").fill("");
  });

  test("the star, a looped sound live until stopped, and close on play handing the focus back", async () => {
    await waitFor(
      async () => {
        if ((await panel().count()) === 1) await toggle();
        return (await panel().count()) === 0;
      },
      { what: "the menu closed", timeout: 15_000, interval: 1000 },
    );
    await s.bridge("/test/foreground", { method: "POST", body: { id: 5151, x: 10, y: 10, width: 400, height: 300 } });
    await openMenu();
    const pad = (name) =>
      page
        .locator("[data-testid=gm-pad]")
        .filter({ has: page.locator(".gm-name", { hasText: new RegExp(`^${name}$`) }) });

    await pad("Alkış").locator(".gm-star").click();
    await waitFor(
      async () => (await s.rpc("sounds.list")).find((x) => x.id === s.sounds["Alkış"].id)?.favorite === true,
      { what: "Alkış a favourite" },
    );

    // Two short sounds, one looped: once the other has ended, the loop is still live.
    const { added } = await s.rpc("sounds.import", {
      paths: [sox(s.file("Kısa.wav"), 0.3, 700), sox(s.file("Döngü.wav"), 0.3, 800)],
    });
    const loop = added.find((x) => x.name === "Döngü");
    await s.rpc("sounds.update", { id: loop.id, looped: true });
    await waitFor(async () => (await pad("Döngü").count()) === 1 && (await pad("Kısa").count()) === 1, {
      what: "the new pads",
    });
    await pad("Döngü").click();
    await pad("Kısa").click();
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 2, { what: "both live" });
    await waitFor(async () => !(await pad("Kısa").getAttribute("class")).includes("live"), {
      what: "the short one ended",
    });
    assert.match(await pad("Döngü").getAttribute("class"), /\blive\b/);
    await pad("Döngü").click();
    await waitFor(async () => (await page.locator(".gm-pad.live").count()) === 0, { what: "the loop stopped" });

    // Close on play: stored, then a play closes and the focus goes back.
    await page.locator(".gm-switch input").nth(1).check();
    await waitFor(async () => (await s.rpc("ui.get", { key: "ui.menu" }))?.closeOnPlay === true, {
      what: "close on play stored",
    });
    await pad("Işık").click();
    await waitFor(async () => !(await windows()).windows.menu.visible, { what: "the menu hidden after a play" });
    assert.equal((await windows()).handed_focus.at(-1), 5151);
  });
});

describe("a menu request while the overlay starts", { timeout: 60_000 }, () => {
  const s = new Session();
  after(() => s.close());

  test("the core keeps it without an event; the page takes it at start and opens", async () => {
    const owned = coreOwningTheBridge(s);
    await s.startCore({ exe: owned.exe });
    // The browser is up first: the kept request lasts 10 s from the start.
    s.browser = await chromium.launch({
      executablePath: which("chromium"),
      headless: true,
      args: ["--no-sandbox", "--disable-background-networking"],
    });
    const page = await (
      await s.browser.newContext({ viewport: { width: 1100, height: 700 }, locale: "tr-TR" })
    ).newPage();
    const events = await subscribe(s.socket);
    try {
      // Nothing in the settings wishes the overlay: the toggle starts it.
      assert.equal(await s.rpc("menu.toggle"), null);
      await bridgeFrom(s, owned.address);
      await page.goto(s.url.replace("/#", "/?menu#"));
      await page.locator("[data-testid=gm-panel]").waitFor({ timeout: 10_000 });
      assert.deepEqual(await s.rpc("menu.take_pending"), { pending: false });
      assert.ok(!events.events.some((e) => e?.type === "menu_toggle"), JSON.stringify(events.events));
      assert.equal((await (await s.bridge("/test/windows")).json()).windows.menu.visible, true);

      // An empty library says so; with no favourites the opening went to "all",
      // where the sounds added now appear.
      await page.getByText("Kütüphane boş. Tulmo'yi açıp ses ekle.").waitFor();
      assert.equal(await page.locator(".gm-src.on").getAttribute("data-tab"), "all");
      await s.seed();
      await waitFor(async () => (await page.locator("[data-testid=gm-pad]").count()) === 3, {
        what: "the added sounds",
      });
    } finally {
      events.close();
    }
  });
});
