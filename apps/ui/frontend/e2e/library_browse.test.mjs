// Browsing, searching, the language switch and the keyboard, on Debian's
// chromium through the test bridge against a real core.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rows, Session, sox, waitFor } from "./harness.mjs";

describe("library: browse, search, language, keyboard", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    page = await s.openSeededLibrary({
      afterSeed: async () => {
        const efekt = await s.rpc("categories.create", { name: "Efekt" });
        await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, category_id: efekt.id });
      },
    });
  });
  after(() => s.close());

  test("lists the seeded sounds and a clean address", async () => {
    assert.deepEqual((await rows(page)).map((r) => r.name).sort(), ["Alkış", "Işık", "Kapı"]);
    // The token left the address as soon as the page read it.
    assert.equal(new URL(page.url()).hash, "");
    assert.match(await page.textContent(".footer"), /3 \/ 3 ses/);
    // At the first window size every header button keeps its words on one line.
    const heights = await page
      .locator(".header > button")
      .evaluateAll((els) => els.map((e) => `${e.textContent}:${e.offsetHeight}`));
    const one = heights[0].split(":")[1];
    assert.deepEqual(
      heights.filter((h) => !h.endsWith(`:${one}`)),
      [],
      heights.join(" "),
    );
    // In Turkish, the longer language, the whole header stays one row, TR/EN included.
    const mids = await page.locator(".header > *").evaluateAll((els) =>
      els.map((e) => {
        const r = e.getBoundingClientRect();
        return Math.round((r.top + r.bottom) / 2);
      }),
    );
    assert.ok(Math.max(...mids) - Math.min(...mids) <= 2, mids.join(" "));
  });

  test("the idle library runs no endless animation (it would keep the window repainting)", async () => {
    const endless = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.effect?.getTiming().iterations === Infinity)
          .map((a) => `${a.animationName ?? "?"} on ${a.effect?.target?.className ?? "?"}`),
      );
    // The doctor's first pass puts its lamp in the header.
    await page.locator(".header .lamp").waitFor({ timeout: 20_000 });
    assert.deepEqual(await endless(), []);
  });

  test("search folds Turkish letters and case", async () => {
    const search = page.getByRole("searchbox", { name: "Ses ara" });
    for (const [q, want] of [
      ["isik", ["Işık"]],
      ["ALKIS", ["Alkış"]],
      ["efekt", ["Kapı"]],
    ]) {
      await search.fill(q);
      await waitFor(async () => JSON.stringify((await rows(page)).map((r) => r.name)) === JSON.stringify(want), {
        what: `rows for ${q}`,
      });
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
    await waitFor(async () => JSON.stringify((await rows(page)).map((r) => r.name)) === '["Kapı"]', {
      what: "only Kapı",
    });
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

  test("a right-click on a row opens the row's own menu", async () => {
    const row = page.locator(`[data-sound-id="${s.sounds["Işık"].id}"]`);
    await row.locator(".name").click({ button: "right" });
    const menu = row.locator(".row-menu[role=menu]");
    await menu.waitFor();
    assert.ok((await menu.locator("[role=menuitem]").count()) > 0);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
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

  test("a long list renders only what is in view and keeps the focused row in view", async () => {
    const paths = [];
    for (let i = 0; i < 60; ++i) paths.push(sox(s.file(`Uzun ${String(i).padStart(2, "0")}.wav`), 0.2, 200 + i * 10));
    const reply = await s.rpc("sounds.import", { paths });
    assert.equal(reply.added.length, 60);
    await waitFor(async () => (await page.textContent(".footer")).includes("63 / 63 ses"), { what: "63 sounds" });
    const view = await page.evaluate(() => Math.ceil(document.querySelector(".list").clientHeight / 36) + 1);
    assert.ok((await page.locator(".list .row").count()) <= view + 16);

    await page.locator(".list").focus();
    await page.keyboard.press("End");
    const last = reply.added[59].id;
    const visible = async (id) =>
      page.evaluate((id) => {
        const row = document.getElementById(`row-${id}`);
        const list = document.querySelector(".list").getBoundingClientRect();
        if (!row) return false;
        const r = row.getBoundingClientRect();
        return r.top >= list.top - 1 && r.bottom <= list.bottom + 1 && row.getAttribute("aria-selected") === "true";
      }, id);
    await waitFor(() => visible(last), { what: "last row focused and in view" });
    assert.ok((await page.locator(".list .row").count()) <= view + 16);

    await page.keyboard.press("Home");
    await waitFor(async () => (await rows(page))[0].name === "Alkış" && (await visible((await rows(page))[0].id)), {
      what: "first row in view",
    });
    await page.keyboard.press("PageDown");
    const focusedTop = await page.evaluate(() =>
      document.querySelector('.row[aria-selected="true"]')?.getAttribute("data-sound-id"),
    );
    assert.notEqual(Number(focusedTop), (await rows(page))[0].id);
    await waitFor(() => visible(Number(focusedTop)), { what: "paged row in view" });

    // Space plays the focused row, and stops it while it plays.
    await page.keyboard.press("Home");
    await page.keyboard.press(" ");
    await waitFor(async () => (await rows(page))[0].state === "playing", { what: "first playing" });
    await page.keyboard.press(" ");
    await waitFor(async () => (await rows(page))[0].state === "idle", { what: "first stopped" });
  });
});
