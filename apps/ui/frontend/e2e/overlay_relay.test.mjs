// The overlay's relay through its bridge, started by the test itself so
// that the core's death leaves it running: which page each event reaches,
// the menu toggles thinned to one, a lost core (reported to no page, and
// never started by the overlay) and a new core on the same socket.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { once } from "node:events";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Session, sox, waitFor } from "./harness.mjs";

describe("overlay relay", { timeout: 120_000 }, () => {
  const s = new Session();
  let menu;
  let card;
  const mark = path.join(s.root, "core-started");
  const relayed = async () => (await s.bridge("/test/relayed")).json();
  const types = (list) => list.map((e) => e.type);
  const pageEvents = (page) => page.evaluate(() => window.__tulmoTest.events());
  const record = (page) => page.evaluate(() => window.__tulmoTest.record());

  before(async () => {
    // Were the overlay to start a core, this one would leave its mark.
    const exe = path.join(s.root, "core.sh");
    writeFileSync(exe, `#!/bin/sh\ntouch '${mark}'\n`, { mode: 0o755 });
    s.env.TULMO_CORE_EXE = exe;
    await s.startCore();
    await s.seed();
    await s.startUi({ args: ["--overlay"] });
    menu = await s.openPage("?menu");
    card = await (await s.browser.newContext({ viewport: { width: 720, height: 460 }, locale: "tr-TR" })).newPage();
    await card.goto(s.url.replace("/#", "/?overlay#"));
    for (const page of [menu, card]) await page.waitForFunction(() => typeof window.__tulmoTest === "object");
    await waitFor(async () => types(await relayed()).includes("resync"), { what: "the first resync" });
  });
  after(() => s.close());

  test("each event reaches its page; the toggles of 600 ms are one", async () => {
    await Promise.all([record(menu), record(card)]);
    await s.rpc("play", { id: s.sounds["Işık"].id });
    await s.rpc("test.event", { event: { type: "translator", turn: { phase: "listening" } } });
    await waitFor(async () => (await pageEvents(menu)).some((e) => e.type === "voice_started"), {
      what: "voice_started on the menu",
    });
    await waitFor(async () => (await pageEvents(card)).some((e) => e.type === "translator"), {
      what: "translator on the card",
    });
    await s.rpc("stop_all");
    assert.ok(!(await pageEvents(menu)).some((e) => e.type === "translator"));
    assert.ok(!(await pageEvents(card)).some((e) => e.type === "voice_started"));

    await record(menu);
    await Promise.all([0, 1, 2].map(() => s.rpc("test.event", { event: { type: "menu_toggle", x: 1 } })));
    const stamps = await waitFor(
      async () => {
        const got = (await relayed()).filter((e) => e.type === "menu_toggle");
        return got.length === 3 && got.map((e) => e.ms);
      },
      { what: "three toggles relayed" },
    );
    await waitFor(async () => (await pageEvents(menu)).some((e) => e.type === "menu_toggle"), {
      what: "a toggle on the menu",
    });
    const toggles = (await pageEvents(menu)).filter((e) => e.type === "menu_toggle");
    assert.deepEqual(toggles[0], { type: "menu_toggle" });
    // Exactly one when the three came within the gate's 600 ms (the relay's
    // own stamps say; a machine slow enough to spread them lets more by).
    if (stamps[2] - stamps[0] < 500) assert.equal(toggles.length, 1);
    // Open for what follows, whatever a slow machine let by.
    const panel = menu.locator("[data-testid=gm-panel]");
    await waitFor(
      async () => {
        if ((await panel.count()) === 0) await s.rpc("test.event", { event: { type: "menu_toggle" } });
        return (await panel.count()) === 1;
      },
      { what: "the menu open", timeout: 15_000, interval: 1000 },
    );
  });

  test("a lost core reaches no page and is not started; a new core reloads both pages", async () => {
    await Promise.all([record(menu), record(card)]);
    const before = (await relayed()).length;
    s.core.kill("SIGKILL");
    await once(s.core, "exit");
    const lost = await waitFor(
      async () => {
        const got = (await relayed()).slice(before);
        return got.some((e) => e.type === "disconnected") && got;
      },
      { what: "the loss relayed" },
    );
    assert.deepEqual(types(lost), ["disconnected"]);

    // Another library on the same socket.
    const data = path.join(s.root, "data2");
    mkdirSync(data, { mode: 0o700 });
    s.env.TULMO_DATA_DIR = data;
    await s.startCore();
    const added = await s.rpc("sounds.import", { paths: [sox(s.file("Yeni.wav"), 2, 880)] });
    assert.equal(added.added.length, 1);
    await waitFor(async () => types((await relayed()).slice(before)).includes("resync"), {
      what: "the new core's resync",
      timeout: 10_000,
    });
    await waitFor(
      async () => (await menu.locator("[data-testid=gm-pad] .gm-name").allTextContents()).join() === "Yeni",
      { what: "the new library on the menu" },
    );
    assert.ok((await pageEvents(card)).some((e) => e.type === "resync"));
    for (const page of [menu, card]) {
      const seen = types(await pageEvents(page));
      assert.ok(!seen.includes("disconnected"), seen.join(","));
    }
    // One loss, however many tries it took to find the new core.
    assert.equal(types((await relayed()).slice(before)).filter((t) => t === "disconnected").length, 1);
    assert.equal(existsSync(mark), false);
  });
});
