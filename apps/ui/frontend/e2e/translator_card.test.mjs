// The translator's status card in the main window, following "translator"
// events (passed to the page through the bridge, as the relay sends them).

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";

describe("translator status card", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore();
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, translator: { ...settings.translator, enabled: true, overlay: false } });
    await s.startUi();
    page = await s.openPage();
    await page.locator(".header").waitFor();
  });
  after(() => s.close());

  const send = async (turn) => {
    const r = await s.bridge("/test/core-event", {
      method: "POST",
      body: { label: "main", event: { type: "translator", turn } },
    });
    assert.equal(r.status, 200, r.text);
  };
  const card = () => page.locator(".mt-card");

  test("listening, then the result, hidden by itself; an error sooner; cancelled at once", async () => {
    await send({ phase: "listening", mode: "translate" });
    await card().waitFor();
    assert.equal(await page.locator(".mt-card-status").textContent(), "Dinliyorum…");
    const sent = Date.now();
    await send({ phase: "done", mode: "translate", heard: "merhaba", text: "<i>hello</i>", copied: true });
    await waitFor(async () => (await page.locator(".mt-card-text").count()) === 1, { what: "the result" });
    assert.equal(await page.locator(".mt-card-text").textContent(), "<i>hello</i>");
    assert.equal(await page.locator(".mt-card-meta").textContent(), "panoya kopyalandı");
    await card().waitFor({ state: "detached", timeout: 12_000 });
    assert.ok(Date.now() - sent >= 5000, "the result stays a while");
    await send({ phase: "error", error: "mikrofon yok" });
    await card().waitFor();
    assert.equal(await page.locator(".mt-card-error").textContent(), "mikrofon yok");
    await card().waitFor({ state: "detached", timeout: 10_000 });
    await send({ phase: "working" });
    await card().waitFor();
    await send({ phase: "cancelled" });
    await card().waitFor({ state: "detached" });
  });

  test("a click hides it, and it stays away while the settings panel is open", async () => {
    await send({ phase: "working" });
    await card().click();
    await card().waitFor({ state: "detached" });
    await page.locator('[data-open="settings"]').click();
    await page.locator(".set-panel").waitFor();
    await send({ phase: "listening" });
    await page.waitForTimeout(400);
    assert.equal(await card().count(), 0);
    await page.keyboard.press("Escape");
    await page.locator(".set-panel").waitFor({ state: "detached" });
    await card().waitFor();
    assert.deepEqual(s.pageErrors, []);
  });
});
