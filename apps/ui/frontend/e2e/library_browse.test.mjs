// Browsing, searching, the language switch and the keyboard, on Debian's
// chromium through the test bridge against a real core.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rows, Session, waitFor } from "./harness.mjs";

describe("library: browse, search, language, keyboard", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore();
    await s.seed();
    const efekt = await s.rpc("categories.create", { name: "Efekt" });
    await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, category_id: efekt.id });
    await s.startUi();
    page = await s.openPage();
    await waitFor(async () => (await rows(page)).length === 3, { what: "three rows" });
  });
  after(() => s.close());

  test("lists the seeded sounds and a clean address", async () => {
    assert.deepEqual((await rows(page)).map((r) => r.name).sort(), ["Alkış", "Işık", "Kapı"]);
    // The token left the address as soon as the page read it.
    assert.equal(new URL(page.url()).hash, "");
    assert.match(await page.textContent(".footer"), /3 \/ 3 ses/);
  });

  test("search folds Turkish letters and case", async () => {
    const search = page.getByRole("searchbox", { name: "Ses ara" });
    for (const [q, want] of [
      ["isik", ["Işık"]],
      ["ALKIS", ["Alkış"]],
      ["efekt", ["Kapı"]],
    ]) {
      await search.fill(q);
      await waitFor(async () => JSON.stringify((await rows(page)).map((r) => r.name)) === JSON.stringify(want), { what: `rows for ${q}` });
    }
    await search.fill("zzz");
    await page.getByText("“zzz” için ses yok").waitFor();
    // Escape clears, a second Escape returns to the list.
    await search.press("Escape");
    assert.equal(await search.inputValue(), "");
    await search.press("Escape");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("role")), "grid");
  });

  test("a category shows its own sounds", async () => {
    await page.locator(".sidebar").getByText("Efekt").click();
    await waitFor(async () => JSON.stringify((await rows(page)).map((r) => r.name)) === '["Kapı"]', { what: "only Kapı" });
    await page.locator(".sidebar").getByText("Kategorisiz").click();
    await waitFor(async () => (await rows(page)).length === 2, { what: "two uncategorised" });
    await page.locator(".sidebar").getByText("Tüm sesler").click();
    await waitFor(async () => (await rows(page)).length === 3, { what: "all three" });
  });

  test("TR/EN switches the texts and stores ui.lang", async () => {
    await page.getByRole("radio", { name: "EN" }).click();
    await page.getByRole("searchbox", { name: "Search sounds" }).waitFor();
    await page.getByRole("button", { name: "Stop all" }).waitFor();
    assert.equal(await s.rpc("ui.get", { key: "ui.lang" }), "en");
    await page.getByRole("radio", { name: "TR" }).click();
    await page.getByRole("searchbox", { name: "Ses ara" }).waitFor();
    assert.equal(await s.rpc("ui.get", { key: "ui.lang" }), "tr");
  });

  test("/ focuses the search; Down then Enter plays the second row", async () => {
    await page.locator(".brand").click();
    await page.keyboard.press("/");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("type")), "search");
    // Into the list, then down to the second row.
    await page.keyboard.press("Escape");
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    const second = (await rows(page))[1];
    await waitFor(async () => (await rows(page))[1].state === "playing", { what: `${second.name} playing` });
    await s.rpc("stop_all");
    await waitFor(async () => (await rows(page)).every((r) => r.state === "idle"), { what: "all idle" });
    assert.deepEqual(s.pageErrors, []);
  });
});
