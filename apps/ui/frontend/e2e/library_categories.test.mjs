// Categories from the sidebar (create, rename, nest, colour, remove, with the
// core's refusals as it words them), sounds dragged onto a category, and the
// trash: the sidebar's panel and the notice's Undo. Once per language.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, waitFor } from "./harness.mjs";

const kTexts = {
  tr: {
    newCat: "Yeni kategori",
    create: "Oluştur",
    save: "Kaydet",
    cancel: "Vazgeç",
    rename: "Yeniden adlandır",
    moveUnder: "Şunun altına taşı",
    remove: "Kaldır",
    coral: "Mercan",
    all: "Tüm sesler",
    trash: "Çöp kutusu",
    restore: "Geri al",
    undo: "Geri al",
    close: "Kapat",
    deleted: (n) => `“${n}” çöp kutusuna taşındı`,
    restored: (n) => `“${n}” geri alındı`,
    movedOne: (s, c) => `“${s}” artık “${c}” kategorisinde`,
    removeAsk: (n) => `“${n}” kategorisi kaldırılsın mı?`,
    trashEmpty: "Çöp kutusu boş.",
    deleteYes: "Çöpe taşı",
  },
  en: {
    newCat: "New category",
    create: "Create",
    save: "Save",
    cancel: "Cancel",
    rename: "Rename",
    moveUnder: "Move under",
    remove: "Remove",
    coral: "Coral",
    all: "All sounds",
    trash: "Trash",
    restore: "Restore",
    undo: "Undo",
    close: "Close",
    deleted: (n) => `“${n}” moved to the trash`,
    restored: (n) => `“${n}” restored`,
    movedOne: (s, c) => `“${s}” is now in “${c}”`,
    removeAsk: (n) => `Remove the category “${n}”?`,
    trashEmpty: "The trash is empty.",
    deleteYes: "Move to trash",
  },
};

for (const [lang, L] of Object.entries(kTexts)) {
  describe(`library categories and trash (${lang})`, { timeout: 120_000 }, () => {
    const s = new Session();
    let page;

    before(async () => {
      page = await s.openSeededLibrary({ lang });
    });
    after(() => s.close());

    const entry = (name) =>
      page
        .locator(".sidebar [role=option]")
        .filter({ has: page.locator(".side-label", { hasText: new RegExp(`^${name}$`) }) });
    const cats = () => s.rpc("categories.list");
    const catNamed = async (name) => (await cats()).find((c) => c.name === name);
    const warnings = () => page.locator('.notice[data-tone="warn"] .notice-text').allTextContents();
    // Each close takes its notice away, and with it the places of the ones
    // after it: the first one left is closed until none is.
    const closeWarnings = async () => {
      const close = page.locator('.notice[data-tone="warn"] .notice-close');
      for (let n = await close.count(); n > 0; n = await close.count()) {
        await close.first().click();
        await waitFor(async () => (await close.count()) < n, { what: "a warning closed" });
      }
    };
    const menuOf = async (name) => {
      await entry(name).click({ button: "right" });
      const menu = page.getByRole("menu");
      await menu.waitFor();
      return menu;
    };
    const create = async (name, parent) => {
      await page.getByRole("button", { name: L.newCat, exact: true }).click();
      const dialog = page.getByRole("dialog", { name: L.newCat });
      await dialog.getByRole("textbox").fill(name);
      if (parent) await dialog.getByRole("combobox").selectOption({ label: parent });
      await dialog.getByRole("button", { name: L.create }).click();
      return dialog;
    };

    test("create, and a taken name is refused in the core's words", async () => {
      await (await create("Memeler")).waitFor({ state: "detached" });
      await entry("Memeler").waitFor();
      await (await create("Kornalar", "Memeler")).waitFor({ state: "detached" });
      await waitFor(async () => (await catNamed("Kornalar"))?.parent_id === (await catNamed("Memeler")).id, {
        what: "Kornalar under Memeler",
      });
      // The child is drawn under its parent, one step in.
      const pad = async (n) => parseInt(await entry(n).evaluate((e) => e.style.paddingLeft), 10);
      await entry("Kornalar").waitFor();
      assert.ok((await pad("Kornalar")) > (await pad("Memeler")));

      const dialog = await create("Memeler");
      await dialog
        .getByRole("alert")
        .filter({ hasText: /"Memeler" kategorisi oluşturulamadı \(aynı adda var mı\?\)/ })
        .waitFor();
      // Still open with the name, so it can be changed; nothing was added.
      assert.equal(await dialog.getByRole("textbox").inputValue(), "Memeler");
      assert.equal((await cats()).length, 2);
      await dialog.getByRole("button", { name: L.cancel }).click();
      await dialog.waitFor({ state: "detached" });
    });

    test("rename from the menu; the name of another is refused", async () => {
      await (await create("Oyunlar")).waitFor({ state: "detached" });
      let menu = await menuOf("Oyunlar");
      await menu.getByRole("menuitem", { name: L.rename }).click();
      let dialog = page.getByRole("dialog");
      await dialog.getByRole("textbox").fill("Oyun");
      await dialog.getByRole("button", { name: L.save }).click();
      await dialog.waitFor({ state: "detached" });
      await entry("Oyun").waitFor();
      assert.ok(await catNamed("Oyun"));

      menu = await menuOf("Oyun");
      await menu.getByRole("menuitem", { name: L.rename }).click();
      dialog = page.getByRole("dialog");
      await dialog.getByRole("textbox").fill("Memeler");
      await dialog.getByRole("button", { name: L.save }).click();
      await dialog
        .getByRole("alert")
        .filter({ hasText: /"Memeler" adı kullanılamadı/ })
        .waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.ok(await catNamed("Oyun"));
    });

    test("nest from the menu and by dragging; the core's refusals are shown", async () => {
      // A parent with a child of its own cannot go under another.
      let menu = await menuOf("Memeler");
      await menu.getByRole("group", { name: L.moveUnder }).getByRole("menuitem", { name: "Oyun" }).click();
      await waitFor(
        async () => (await warnings()).includes("alt kategorisi olan kategori başka bir kategorinin altına taşınamaz"),
        {
          what: "the refusal of a parent with children",
        },
      );
      assert.equal((await catNamed("Memeler")).parent_id, null);
      await closeWarnings();

      // Oyun under Memeler from the menu, then back to the top by a drag onto All sounds.
      menu = await menuOf("Oyun");
      await menu.getByRole("group", { name: L.moveUnder }).getByRole("menuitem", { name: "Memeler" }).click();
      await waitFor(async () => (await catNamed("Oyun")).parent_id === (await catNamed("Memeler")).id, {
        what: "Oyun nested",
      });
      await entry("Oyun").dragTo(entry(L.all));
      await waitFor(async () => (await catNamed("Oyun")).parent_id === null, { what: "Oyun at the top" });

      // Dropped on itself: the core's own words.
      await entry("Oyun").dragTo(entry("Oyun"), { targetPosition: { x: 30, y: 8 } });
      await waitFor(async () => (await warnings()).includes("kategori kendi altına taşınamaz"), {
        what: "the refusal of itself",
      });
      assert.equal((await catNamed("Oyun")).parent_id, null);
      await closeWarnings();
    });

    test("a colour from the palette is stored and drawn", async () => {
      const menu = await menuOf("Oyun");
      await menu.getByRole("menuitemradio", { name: L.coral }).click();
      await waitFor(async () => (await catNamed("Oyun")).color === "coral", { what: "coral stored" });
      await waitFor(
        async () =>
          (await entry("Oyun")
            .locator(".dot")
            .evaluate((e) => getComputedStyle(e).backgroundColor)) === "rgb(224, 122, 95)",
        { what: "coral drawn" },
      );
      const again = await menuOf("Oyun");
      assert.equal(await again.getByRole("menuitemradio", { name: L.coral }).getAttribute("aria-checked"), "true");
      await page.keyboard.press("Escape");
      await again.waitFor({ state: "detached" });
    });

    test("a row dragged onto a category moves the sound there", async () => {
      await rowByName(page, "Kapı").locator(".cell-duration").dragTo(entry("Kornalar"));
      const kornalar = await catNamed("Kornalar");
      await waitFor(
        async () => (await s.rpc("sounds.list")).find((x) => x.name === "Kapı").category_id === kornalar.id,
        {
          what: "Kapı in Kornalar",
        },
      );
      await page.getByText(L.movedOne("Kapı", "Kornalar")).waitFor();
      await rowByName(page, "Kapı").locator(".chip", { hasText: "Kornalar" }).waitFor();
      // Counted in its category and the parent's.
      await waitFor(async () => (await entry("Memeler").locator(".side-count").textContent()) === "1", {
        what: "Memeler counts 1",
      });
    });

    test("removing the category the list shows leaves it on All sounds", async () => {
      await entry("Kornalar").click();
      await waitFor(async () => JSON.stringify((await rows(page)).map((r) => r.name)) === '["Kapı"]', {
        what: "only Kapı",
      });
      const menu = await menuOf("Kornalar");
      await menu.getByRole("menuitem", { name: L.remove }).click();
      const ask = page.getByRole("alertdialog");
      await ask.getByText(L.removeAsk("Kornalar")).waitFor();
      await ask.getByRole("button", { name: L.remove }).click();
      await waitFor(async () => (await rows(page)).length === 3, { what: "all three rows" });
      assert.equal(await entry(L.all).getAttribute("aria-selected"), "true");
      assert.equal(await entry("Kornalar").count(), 0);
      assert.equal((await s.rpc("sounds.list")).find((x) => x.name === "Kapı").category_id, null);
    });

    test("Undo on the notice gives a trashed sound back", async () => {
      await rowByName(page, "Alkış").locator(".cell-duration").click();
      await page.locator(".list").focus();
      await page.keyboard.press("Delete");
      await page.getByRole("alertdialog").getByRole("button", { name: L.deleteYes }).click();
      const notice = page.locator(".notice", { hasText: L.deleted("Alkış") });
      await notice.getByRole("button", { name: L.undo }).click();
      await page.getByText(L.restored("Alkış")).waitFor();
      await waitFor(async () => (await rows(page)).some((r) => r.name === "Alkış"), { what: "Alkış back" });
      assert.deepEqual(await s.rpc("trash.list"), []);
    });

    test("the sidebar's trash panel lists and restores", async () => {
      const isik = (await s.rpc("sounds.list")).find((x) => x.name === "Işık");
      await s.rpc("sounds.remove", { id: isik.id });
      await waitFor(async () => !(await rows(page)).some((r) => r.name === "Işık"), { what: "Işık gone" });
      await page.locator(".sidebar").getByRole("button", { name: L.trash }).click();
      const panel = page.getByRole("dialog", { name: L.trash });
      const line = panel.locator(".trash-line", { hasText: "Işık" });
      await line.getByRole("button", { name: L.restore }).click();
      await panel.getByText(L.trashEmpty).waitFor();
      await waitFor(async () => (await rows(page)).some((r) => r.name === "Işık"), { what: "Işık back" });
      await panel.getByRole("button", { name: L.close }).click();
      await panel.waitFor({ state: "detached" });
      assert.deepEqual(s.pageErrors, []);
    });
  });
}
