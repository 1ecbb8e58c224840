// A first start with no stored language: the window speaks the browser's
// language, Turkish for a Turkish locale and English otherwise, from the
// wizard's first step to the library behind it.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session } from "./harness.mjs";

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
