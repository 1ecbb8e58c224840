// A first start with no stored language: the window speaks the browser's
// language, Turkish for a Turkish locale and English otherwise, from the
// wizard's first step to the library behind it. A stored language and theme
// are there from the first frame on.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";

const kLocales = [
  { locale: "tr-TR", lang: "tr", step: "Adım 1 / 7", all: "Tüm sesler", voice: "Ses değiştirici" },
  { locale: "en-US", lang: "en", step: "Step 1 of 7", all: "All sounds", voice: "Voice changer" },
  { locale: "de-DE", lang: "en", step: "Step 1 of 7", all: "All sounds", voice: "Voice changer" },
];

describe("no stored language", { timeout: 120_000 }, () => {
  const s = new Session();

  before(async () => {
    await s.startCore({ wizardDone: false });
    await s.startUi();
  });
  after(() => s.close());

  for (const c of kLocales) {
    test(`under ${c.locale} the window is ${c.lang}`, async () => {
      assert.equal(await s.rpc("ui.get", { key: "ui.lang" }), null);
      await s.browser?.close();
      await s.rpc("ui.set", { key: "ui.wizard_done", value: false });
      const page = await s.openPage("", { locale: c.locale });
      await page.locator(".wz").waitFor();
      assert.equal(await page.locator(".wz-progress").textContent(), c.step);
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang);
      await s.rpc("ui.set", { key: "ui.wizard_done", value: true });
      await page.reload();
      await page.locator(".header").waitFor();
      assert.equal(await page.locator(".side-entry.selected .side-label").textContent(), c.all);
      assert.equal((await page.locator(".side-voice").textContent()).includes(c.voice), true);
      assert.deepEqual(s.pageErrors, []);
    });
  }
});

describe("the first frame", { timeout: 120_000 }, () => {
  const s = new Session();
  // What the page shows when its frame first appears.
  const recordFirstFrame = (page) =>
    page.addInitScript(() => {
      const look = () => {
        if (window.__firstFrame || !document.querySelector(".header")) return;
        window.__firstFrame = {
          theme: document.documentElement.getAttribute("data-theme"),
          text: document.body.innerText,
        };
      };
      new MutationObserver(look).observe(document, { subtree: true, childList: true });
    });
  const firstFrame = (page) =>
    waitFor(() => page.evaluate(() => window.__firstFrame ?? null), { what: "the first frame" });

  before(async () => {
    await s.startCore({ prefs: { tourSeen: 4, perfNoticed: true, perf: "high", theme: "dark" } });
    await s.rpc("ui.set", { key: "ui.lang", value: "tr" });
    await s.startUi();
  });
  after(() => s.close());

  test("a stored Turkish dark window under an English locale is Turkish and dark from its first frame", async () => {
    const page = await s.openPage("", { locale: "en-US", prepare: recordFirstFrame });
    const first = await firstFrame(page);
    assert.equal(first.theme, "dark");
    assert.match(first.text, /Tüm sesler/);
    assert.doesNotMatch(first.text, /All sounds|Loading…/);
    await s.browser.close();
  });

  test("a stored look that cannot be read yet: Loading… in the locale's language, then the stored look", async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const page = await s.openPage("", {
      locale: "en-US",
      prepare: async (p) => {
        await recordFirstFrame(p);
        await p.route("**/invoke", async (route) => {
          const body = JSON.parse(route.request().postData() ?? "{}");
          if (body.cmd === "rpc" && body.args?.method === "ui.get") await held;
          return route.fallback();
        });
      },
    });
    // The frame does not wait for ever: it comes in the locale's language.
    const first = await firstFrame(page);
    assert.equal(first.theme, null);
    assert.match(first.text, /All sounds/);
    release();
    await waitFor(
      async () => (await page.evaluate(() => document.documentElement.getAttribute("data-theme"))) === "dark",
      {
        what: "the stored theme",
      },
    );
    await page.getByText("Tüm sesler").first().waitFor();
    assert.deepEqual(s.pageErrors, []);
  });
});
