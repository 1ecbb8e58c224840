// The product tour in the main window: the steps it keeps, its keys, where
// it starts from and what it stores.

import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startFake } from "./fake_maker.mjs";
import { Session, sox, waitFor } from "./harness.mjs";

// Every step but two has its mark on this first screen: "packs" needs a
// followed pack and "notices" a notice showing, so they drop out here.
const kShown = [
  "add",
  "tools",
  "pads",
  "library",
  "view",
  "shortcuts",
  "market",
  "voice",
  "account",
  "settings",
  "transport",
  "mic",
];

describe("product tour", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    page = await s.openSeededLibrary({ core: { prefs: { tourSeen: 0, perfNoticed: true, perf: "high" } } });
  });
  after(() => s.close());

  const step = () => page.locator(".tour").getAttribute("data-step");
  const seen = async () => (await s.rpc("ui.get", { key: "ui.prefs" }))?.tourSeen;

  test("starts by itself, keeps the marked steps, moves with the keys and stores tourSeen 4", async () => {
    await page.locator(".tour-card").waitFor();
    assert.equal(await page.locator(".tour-total").textContent(), `/ ${kShown.length}`);
    assert.equal(await page.locator(".tour-segs").getAttribute("aria-label"), `1. adım / ${kShown.length}`);
    assert.equal(await step(), "add");
    assert.equal(await page.locator(".tour-card h3").textContent(), "Ses ekle");
    assert.equal(await page.locator('[data-tour-act="back"]').count(), 0);
    // The primary button has the focus; ← on the first step stays.
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-tour-act")), "next");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await step(), "add");
    await page.keyboard.press("ArrowRight");
    await waitFor(async () => (await step()) === "tools", { what: "tools" });
    await page.keyboard.press("ArrowRight");
    await waitFor(async () => (await step()) === "pads", { what: "pads" });
    await page.keyboard.press("Enter");
    await waitFor(async () => (await step()) === "library", { what: "library" });
    await page.keyboard.press("ArrowLeft");
    await waitFor(async () => (await step()) === "pads", { what: "back to pads" });
    // The ring sits on its target, grown by 8 px.
    const list = await page.locator('[data-tour="pads"]').boundingBox();
    await waitFor(
      async () => {
        const ring = await page.locator(".tour-ring").boundingBox();
        return (
          Math.abs(ring.x - (list.x - 8)) < 1.5 &&
          Math.abs(ring.y - (list.y - 8)) < 1.5 &&
          Math.abs(ring.width - (list.width + 16)) < 1.5
        );
      },
      { what: "the ring on the list" },
    );
    // A segment jumps to its step; the last one reads Bitir.
    await page
      .locator(".tour-seg")
      .nth(kShown.length - 1)
      .click();
    await waitFor(async () => (await step()) === "mic", { what: "mic" });
    assert.equal(await page.locator('[data-tour-act="next"]').textContent(), "Bitir");
    // Escape ends the tour and no other layer sees it.
    await page.keyboard.press("Escape");
    await page.locator(".tour").waitFor({ state: "detached" });
    await waitFor(async () => (await seen()) === 4, { what: "tourSeen 4" });
    await page.reload();
    await page.locator(".header").waitFor();
    await page.waitForTimeout(1500);
    assert.equal(await page.locator(".tour").count(), 0);
  });

  test("from the settings row: the panel closes, the whole library shows, then the tour", async () => {
    await page.locator(".side-entry", { hasText: "Kategorisiz" }).click();
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="setup"]').click();
    await page.locator('[data-row="tour"] button').click();
    await page.locator(".set-panel").waitFor({ state: "detached" });
    await page.locator(".tour-card").waitFor();
    assert.equal(await page.locator(".side-entry.selected .side-label").textContent(), "Tüm sesler");
    // Walking to the end finishes it (a notice showing by now adds its step).
    const total = Number((await page.locator(".tour-total").textContent()).replace("/ ", ""));
    assert.ok(total === kShown.length || total === kShown.length + 1, String(total));
    for (let i = 0; i < total; i++) await page.locator('[data-tour-act="next"]').click();
    await page.locator(".tour").waitFor({ state: "detached" });
  });

  test("the window event starts it; skip ends it", async () => {
    await page.evaluate(() => window.dispatchEvent(new Event("tulmo-tour")));
    await page.locator(".tour-card").waitFor();
    await page.locator('[data-tour-act="skip"]').click();
    await page.locator(".tour").waitFor({ state: "detached" });
    assert.deepEqual(s.pageErrors, []);
  });
});

// With a followed pack in the side bar and a warning showing, every one of
// the 14 steps has its mark, in the tour's own order.
describe("product tour, every step", { timeout: 120_000 }, () => {
  const s = new Session();
  let fake;
  let page;
  const kAll = [
    "add",
    "tools",
    "pads",
    "library",
    "view",
    "shortcuts",
    "market",
    "voice",
    "packs",
    "notices",
    "account",
    "settings",
    "transport",
    "mic",
  ];
  const owner = { id: "u2", name: "Bob", username: "bob" };
  const pack = {
    id: "ToUrPaCk0001",
    name: "Tur paketi",
    description: "",
    public: true,
    collab: false,
    cover: null,
    owner,
    mine: false,
    following: false,
    followers: 0,
    sounds: 1,
    can_edit: false,
    editors: [],
    duration_ms: 500,
    items: [
      {
        id: "ToUrItEm0001",
        name: "Zil",
        category: null,
        transcript: null,
        duration_ms: 500,
        format: "wav",
        added_by: owner,
        added_at: Date.now() - 60_000,
      },
    ],
  };

  before(async () => {
    const dir = path.join(s.root, "fake");
    fake = await startFake(dir, {
      users: { tok: { id: "u1", name: "Ada", username: "ada" }, tok2: owner },
      sounds: { ToUrItEm0001: { format: "wav", name: "Zil", owner: "tok2", public: true, file: "zil.wav" } },
      packs: { [pack.id]: pack },
    });
    sox(path.join(dir, "zil.wav"), 0.5, 700);
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: { id: "u1", name: "Ada", username: "ada" } }),
      { mode: 0o600 },
    );
    s.env.TULMO_SERVER = fake.base;
    await s.startCore();
    await s.seed();
    assert.equal((await s.rpc("packs.sync", { id: pack.id })).added, 1);
    await s.startUi();
    page = await s.openPage();
    await page.locator('[data-tour="packs"]').waitFor();
  });
  after(async () => {
    await s.close();
    await fake?.stop();
  });

  test("all 14 steps, Next through each, on a warning and a followed pack", async () => {
    // A sound whose file went away: playing it leaves a warning up.
    rmSync(s.file("Kapı.wav"));
    await page.locator(".list .row", { hasText: "Kapı" }).dblclick();
    await page.locator('.notice[data-tone="warn"]').waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event("tulmo-tour")));
    await page.locator(".tour-card").waitFor();
    assert.equal(await page.locator(".tour-total").textContent(), `/ ${kAll.length}`);
    const seen = [];
    for (let i = 0; i < kAll.length; i++) {
      const at = await page.locator(".tour").getAttribute("data-step");
      seen.push(at);
      // The ring sits on the step's own mark.
      const target = at === "market" ? "cloud" : at;
      const box = await page.locator(`[data-tour="${target}"]`).first().boundingBox();
      assert.ok(box && box.width > 0 && box.height > 0, `${at} has a box`);
      await page.locator('[data-tour-act="next"]').click();
      if (i + 1 < kAll.length)
        await waitFor(async () => (await page.locator(".tour").getAttribute("data-step")) !== at, {
          what: `after ${at}`,
        });
    }
    await page.locator(".tour").waitFor({ state: "detached" });
    assert.deepEqual(seen, kAll);
    assert.deepEqual(s.pageErrors, []);
  });
});
