// The list: sorting, picking rows, the bulk bar, a sound's own settings,
// relinking, many files at once, and pausing and seeking a playing row; in
// Turkish and in English, against a real tulmo-core.

import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, sox, subscribe, waitFor } from "./harness.mjs";

const names = async (page) => (await rows(page)).map((r) => r.name);
const byName = async (s, name) => (await s.rpc("sounds.list")).find((x) => x.name === name);

// Seeds the three sounds of the harness plus Çan (1 s) and Zil (5 s).
async function start(s, lang) {
  await s.startCore();
  await s.seed();
  const more = await s.rpc("sounds.import", {
    paths: [sox(s.file("Çan.wav"), 1, 300), sox(s.file("Zil.wav"), 5, 700)],
  });
  for (const x of more.added) s.sounds[x.name] = x;
  if (lang) await s.rpc("ui.set", { key: "ui.lang", value: lang });
  await s.startUi();
  const page = await s.openPage();
  await waitFor(async () => (await rows(page)).length === 5, { what: "five rows" });
  return page;
}

// Ctrl+A over the list, as a user does after clicking a row.
async function pickAll(page) {
  await page.locator(".list").focus();
  await page.keyboard.press("Control+a");
}

// Sets a range input as a drag would end: the value, then the release.
async function slide(locator, value) {
  await locator.evaluate((el, v) => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    set.call(el, String(v));
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
  }, value);
}

describe("library list in Turkish", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  let events;

  before(async () => {
    page = await start(s);
    events = await subscribe(s.socket);
  });
  after(() => {
    events?.close();
    return s.close();
  });

  test("names sort in Turkish order; a header sorts, again reverses, and the choice survives a reload", async () => {
    assert.deepEqual(await names(page), ["Alkış", "Çan", "Işık", "Kapı", "Zil"]);
    await page.locator(".list-head").getByRole("button", { name: "Süre" }).click();
    await waitFor(async () => (await names(page))[0] === "Çan", { what: "shortest first" });
    assert.deepEqual(await names(page), ["Çan", "Alkış", "Işık", "Kapı", "Zil"]);
    await page.locator(".list-head").getByRole("button", { name: "Süre" }).click();
    await waitFor(async () => (await names(page))[0] === "Zil", { what: "longest first" });
    await page.reload();
    await waitFor(async () => (await rows(page)).length === 5, { what: "rows after reload" });
    assert.deepEqual(await names(page), ["Zil", "Alkış", "Işık", "Kapı", "Çan"]);
    assert.equal(await page.locator('.list-head [aria-sort="descending"]').textContent(), "Süre ▼");
    await page.locator(".list-head").getByRole("button", { name: "Ad" }).click();
    await waitFor(async () => (await names(page))[0] === "Alkış", { what: "by name again" });
  });

  test("click, Ctrl-click and Shift-click pick rows; the bar shows from two", async () => {
    await rowByName(page, "Alkış").locator(".cell-duration").click();
    assert.equal(await page.locator(".lib-bulk-bar").count(), 0);
    await rowByName(page, "Kapı")
      .locator(".cell-duration")
      .click({ modifiers: ["Shift"] });
    await page.getByText("4 ses seçildi").waitFor();
    await rowByName(page, "Işık")
      .locator(".cell-duration")
      .click({ modifiers: ["Control"] });
    await page.getByText("3 ses seçildi").waitFor();
    const picked = await page.$$eval('.list .row[aria-selected="true"] .name', (els) => els.map((e) => e.textContent));
    assert.deepEqual(picked.sort(), ["Alkış", "Kapı", "Çan"].sort());
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".lib-bulk-bar").count(), 0);
  });

  test("the bulk bar sets the kind, output and volume, and moves to a category, with the core's counts", async () => {
    const cat = await s.rpc("categories.create", { name: "Efektler", parent_id: null });
    await pickAll(page);
    await page.getByText("5 ses seçildi").waitFor();
    const bar = page.locator(".lib-bulk-bar");
    await bar.getByLabel("Türü ayarla").selectOption("music");
    await page.getByText("5 ses güncellendi").waitFor();
    await bar.getByLabel("Çıkışı ayarla").selectOption("mic");
    await waitFor(async () => (await s.rpc("sounds.list")).every((x) => x.target === "mic"), { what: "targets" });
    await slide(bar.getByRole("slider", { name: "Ses seviyesi" }), 50);
    await bar.getByRole("button", { name: "Uygula" }).click();
    await waitFor(async () => (await s.rpc("sounds.list")).every((x) => x.volume === 0.5), { what: "volumes" });
    await bar.getByLabel("Kategoriye taşı").selectOption(String(cat.id));
    await page.getByText("5 ses “Efektler” kategorisine taşındı").waitFor();
    const list = await s.rpc("sounds.list");
    assert.ok(
      list.every((x) => x.kind === "music" && x.category_id === cat.id),
      JSON.stringify(list),
    );
    await bar.getByLabel("Türü ayarla").selectOption("none");
    await waitFor(async () => (await s.rpc("sounds.list")).every((x) => x.kind_user === false), {
      what: "kind cleared",
    });
  });

  test("the star, the details and the loop go to the core", async () => {
    const row = rowByName(page, "Işık");
    await row.getByRole("button", { name: "Favorilere ekle" }).click();
    await waitFor(async () => (await byName(s, "Işık")).favorite === true, { what: "favourite" });
    await row.getByRole("button", { name: "Favorilerden çıkar" }).waitFor();
    await row.getByRole("button", { name: "Diğer işlemler" }).click();
    await page.getByRole("menuitem", { name: "Ayrıntılar…" }).click();
    const dlg = page.getByRole("dialog", { name: "“Işık” ayrıntıları" });
    await dlg.getByLabel("Çıkış").selectOption("speaker");
    await dlg.locator('input[name="looped"]').click();
    await waitFor(
      async () => {
        const x = await byName(s, "Işık");
        return x.target === "speaker" && x.looped === true;
      },
      { what: "target and loop" },
    );
    await dlg.getByRole("button", { name: "Kapat" }).click();
  });

  test("a playing row pauses, resumes and seeks, showing elapsed and length", async () => {
    await rowByName(page, "Zil").locator(".name").click();
    const row = rowByName(page, "Zil");
    await row.locator(".seek-time").waitFor();
    assert.match(await row.locator(".seek-time").textContent(), /^0:0\d \/ 0:05$/);
    await row.getByRole("button", { name: "Duraklat" }).click();
    await waitFor(() => events.events.some((e) => e?.type === "voice_paused" && e.paused === true), { what: "paused" });
    await waitFor(async () => (await row.getAttribute("data-state")) === "paused", { what: "row paused" });
    await slide(row.getByRole("slider", { name: "Konum" }), 4000);
    await waitFor(() => events.events.some((e) => e?.type === "voice_seeked" && e.offset_ms === 4000), {
      what: "seeked",
    });
    await waitFor(async () => (await row.locator(".seek-time").textContent()) === "0:04 / 0:05", { what: "0:04" });
    await row.getByRole("button", { name: "Sürdür" }).click();
    await waitFor(() => events.events.some((e) => e?.type === "voice_paused" && e.paused === false), {
      what: "resumed",
    });
    await page.getByRole("button", { name: "Tümünü durdur" }).click();
    await waitFor(async () => (await row.getAttribute("data-state")) === "idle", { what: "stopped" });
  });

  test("Ekle takes many files, in batches of 50, and ends with one summary naming the refused", async () => {
    const paths = [];
    for (let i = 0; i < 53; ++i) paths.push(sox(s.file(`çoklu ${i}.wav`), 0.2, 200 + i * 10));
    for (const bad of ["a.txt", "b.txt"]) {
      writeFileSync(s.file(bad), "ses değil\n");
      paths.push(s.file(bad));
    }
    await s.bridge("/test/dialog", { method: "POST", body: { paths } });
    await page.getByRole("button", { name: "Ekle", exact: true }).click();
    const warn = page.locator('.notice[data-tone="warn"]', { hasText: "53 ses eklendi, 2 reddedildi: a.txt: " });
    await warn.waitFor();
    assert.match(await warn.textContent(), /b\.txt: /);
    const asked = (await s.bridge("/test/dialogs")).json().at(-1);
    assert.equal(asked.multiple, true);
    assert.ok(asked.filters[0].extensions.includes("flac"));
    assert.equal((await s.rpc("sounds.list")).length, 58);
    await waitFor(async () => (await page.textContent(".footer")).includes("58 / 58 ses"), { what: "58 listed" });
    await warn.getByRole("button", { name: "Kapat" }).click();
  });

  test("two rows move to the trash from the bar", async () => {
    await page.locator(".search").fill("çoklu 1");
    await waitFor(async () => (await rows(page)).length === 11, { what: "eleven rows" });
    await pickAll(page);
    await page.locator(".lib-bulk-bar").getByRole("button", { name: "Çöpe taşı" }).click();
    await page.getByText("11 ses çöpe taşındı").waitFor();
    assert.equal((await s.rpc("trash.list")).length, 11);
    await page.locator(".search").fill("");
  });

  test("Relink… on a missing sound: a file the core refuses, then a good one", async () => {
    const kapi = await byName(s, "Kapı");
    rmSync(kapi.path);
    await page.reload();
    // 47 rows: the search brings Kapı into the drawn part of the list.
    await page.locator(".search").fill("Kapı");
    await rowByName(page, "Kapı").getByText("dosya yok").waitFor();
    const openRelink = async () => {
      await rowByName(page, "Kapı").getByRole("button", { name: "Diğer işlemler" }).click();
      await page.getByRole("menuitem", { name: "Yeniden bağla…" }).click();
    };
    await s.bridge("/test/dialog", { method: "POST", body: { paths: ["notes/relative.wav"] } });
    await openRelink();
    await page.locator('.notice[data-tone="warn"]', { hasText: "tam yol gerekli" }).waitFor();
    const fresh = sox(s.file("Kapı yeni.wav"), 2, 500);
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [fresh] } });
    await openRelink();
    await page.getByText("“Kapı” yeniden bağlandı").waitFor();
    await waitFor(async () => (await rowByName(page, "Kapı").locator(".missing-mark").count()) === 0, {
      what: "no longer missing",
    });
    assert.equal((await byName(s, "Kapı")).path.endsWith(".wav"), true);
    assert.equal((await byName(s, "Kapı")).missing, false);
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("library list in English", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    page = await start(s, "en");
  });
  after(() => s.close());

  test("the bar counts in English, and a bulk import sums up with English numbers", async () => {
    await page.locator(".list-head").getByRole("button", { name: "Plays" }).waitFor();
    await pickAll(page);
    await page.getByText("5 sounds selected").waitFor();
    await page.locator(".lib-bulk-bar").getByLabel("Set kind").selectOption("speech");
    await page.getByText("5 sounds updated").waitFor();
    await page.keyboard.press("Escape");
    writeFileSync(s.file("x.txt"), "not a sound\n");
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [sox(s.file("One.wav"), 0.3), s.file("x.txt")] } });
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.locator('.notice[data-tone="warn"]', { hasText: "1 sound added, 1 refused: x.txt: " }).waitFor();
  });

  test("two picked rows go to the trash with the core's count", async () => {
    await rowByName(page, "Alkış").locator(".cell-duration").click();
    await rowByName(page, "Çan")
      .locator(".cell-duration")
      .click({ modifiers: ["Control"] });
    await page.getByText("2 sounds selected").waitFor();
    await page.locator(".lib-bulk-bar").getByRole("button", { name: "Move to trash" }).click();
    await page.getByText("2 sounds moved to the trash").waitFor();
    assert.deepEqual((await s.rpc("trash.list")).map((x) => x.name).sort(), ["Alkış", "Çan"]);
    assert.deepEqual(s.pageErrors, []);
  });
});
