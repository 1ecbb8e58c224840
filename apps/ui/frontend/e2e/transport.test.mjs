// The transport bar against a real core: what plays and Stop all, where
// sounds go, the headphone volume, and the microphone picker, whose
// component installation is refused here by a fixture reply.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rowByName, Session, waitFor } from "./harness.mjs";

describe("transport bar", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;
  const installs = [];

  before(async () => {
    await s.startCore({ prefs: { tourSeen: 14, perfNoticed: true, perf: "high" } });
    await s.seed();
    await s.startUi();
    page = await s.openPage();
    // The helper cannot run here: its refusal, as an antivirus would cause it.
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.cmd !== "install_apo") return route.fallback();
      installs.push(body.args);
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: false, error: "[av] Kurulum aracı yarıda kesildi" }),
      });
    });
    await page.locator(".transport").waitFor();
  });
  after(() => s.close());

  const bar = () => page.locator(".transport");

  test("what plays, and Stop all from the bar", async () => {
    assert.match(await bar().locator(".tb-playing").textContent(), /^Çalan ses yok/);
    await rowByName(page, "Kapı").locator(".play-btn").click();
    await waitFor(async () => /^1 çalıyor/.test(await bar().locator(".tb-playing").textContent()), {
      what: "one playing",
    });
    await bar().locator(".tb-playing button").click();
    await waitFor(async () => /^Çalan ses yok/.test(await bar().locator(".tb-playing").textContent()), {
      what: "nothing playing",
    });
  });

  test("target and volume are saved to the settings", async () => {
    await bar().getByRole("radio", { name: "Kulaklık" }).click();
    await waitFor(async () => (await s.rpc("settings.get")).target === "speaker", { what: "target speaker" });
    await bar().locator(".tb-volume input").fill("0.5");
    await waitFor(async () => (await s.rpc("settings.get")).speaker_volume === 0.5, { what: "volume 0.5" });
    assert.equal(await bar().locator(".tb-n").textContent(), "50%");
  });

  test("a microphone without the component asks the helper, with consent; a refusal shows without its marker", async () => {
    const list = await s.rpc("devices.capture");
    assert.equal(list.apo_registered, false);
    await bar().locator("[aria-haspopup=listbox]").click();
    await bar().locator("[role=option]").nth(0).click();
    await waitFor(async () => installs.length === 1, { what: "install_apo" });
    assert.equal(installs[0].consent, true);
    const notice = page.locator(".notice", { hasText: "Kurulum aracı yarıda kesildi" });
    await notice.waitFor();
    assert.ok(!(await notice.textContent()).includes("[av]"));
  });

  test("in English", async () => {
    await s.rpc("ui.set", { key: "ui.lang", value: "en" });
    await page.reload();
    await page.locator(".transport").waitFor();
    // The stored language and settings arrive after the bar first shows.
    await waitFor(async () => /^Nothing playing/.test(await bar().locator(".tb-playing").textContent()), {
      what: "English",
    });
    await waitFor(
      async () => (await bar().getByRole("radio", { name: "Headphones" }).getAttribute("aria-checked")) === "true",
      { what: "the stored target" },
    );
    assert.match(await bar().locator(".tb-lamp").getAttribute("aria-label"), /microphone/);
    await s.rpc("ui.set", { key: "ui.lang", value: "tr" });
    assert.deepEqual(s.pageErrors, []);
  });
});
