// Playing and stopping, with the voices' own ends worked out by the page.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, sox, subscribe, waitFor } from "./harness.mjs";

const stateOf = async (page, name) => (await rows(page)).find((r) => r.name === name)?.state;

describe("library: play and stop", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;
  let events;

  before(async () => {
    await s.startCore();
    await s.seed();
    const short = await s.rpc("sounds.import", { paths: [sox(s.file("Kısa.wav"), 1)] });
    s.sounds["Kısa"] = short.added[0];
    await s.startUi();
    page = await s.openPage();
    await waitFor(async () => (await rows(page)).length === 4, { what: "four rows" });
    events = await subscribe(s.socket);
  });
  after(() => {
    events?.close();
    return s.close();
  });

  test("a click plays; the stop control ends it", async () => {
    await rowByName(page, "Kapı").locator(".name").click();
    await waitFor(() => events.events.some((e) => e?.type === "voice_started" && e.sound_id === s.sounds["Kapı"].id), {
      what: "voice_started",
    });
    await waitFor(async () => (await stateOf(page, "Kapı")) === "playing", { what: "Kapı playing" });
    assert.match(await page.textContent(".footer"), /1 çalıyor/);
    await rowByName(page, "Kapı").getByRole("button", { name: "Durdur" }).click();
    await waitFor(() => events.events.some((e) => e?.type === "voice_stopped"), { what: "voice_stopped" });
    await waitFor(async () => (await stateOf(page, "Kapı")) === "idle", { what: "Kapı idle" });
  });

  test("a 1 s sound stops showing by itself", async () => {
    const { voice } = await s.rpc("play", { id: s.sounds["Kısa"].id });
    assert.equal(typeof voice, "number");
    await waitFor(async () => (await stateOf(page, "Kısa")) === "playing", { what: "Kısa playing" });
    const t0 = Date.now();
    await waitFor(async () => (await stateOf(page, "Kısa")) === "idle", {
      timeout: 1500,
      interval: 20,
      what: "Kısa idle within 1.5 s",
    });
    assert.ok(Date.now() - t0 <= 1500);
  });

  test("a paused voice outlives its length, and ends on time after resume", async () => {
    const { voice } = await s.rpc("play", { id: s.sounds["Kısa"].id });
    await waitFor(async () => (await stateOf(page, "Kısa")) === "playing", { what: "playing" });
    await new Promise((r) => setTimeout(r, 300));
    await s.rpc("pause", { voice, paused: true });
    await waitFor(async () => (await stateOf(page, "Kısa")) === "paused", { what: "paused" });
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await stateOf(page, "Kısa"), "paused");
    assert.match(await rowByName(page, "Kısa").textContent(), /duraklatıldı/);
    await s.rpc("pause", { voice, paused: false });
    await waitFor(async () => (await stateOf(page, "Kısa")) === "playing", { what: "playing again" });
    // About 0.7 s were left; it must end without any event.
    await waitFor(async () => (await stateOf(page, "Kısa")) === "idle", {
      timeout: 1500,
      interval: 20,
      what: "idle after resume",
    });
  });

  test("Stop all ends two playing sounds", async () => {
    await s.rpc("play", { id: s.sounds["Işık"].id });
    await s.rpc("play", { id: s.sounds["Alkış"].id });
    await waitFor(async () => (await rows(page)).filter((r) => r.state === "playing").length === 2, {
      what: "two playing",
    });
    await page.getByRole("button", { name: "Tümünü durdur" }).click();
    await waitFor(async () => (await rows(page)).every((r) => r.state === "idle"), { what: "none playing" });
    assert.ok(await page.getByRole("button", { name: "Tümünü durdur" }).isDisabled());
    assert.deepEqual(s.pageErrors, []);
  });
});
