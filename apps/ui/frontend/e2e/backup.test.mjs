// The backup group's action rows against a real core: the trash, saving a
// backup, merging and replacing, and the problem report before its method.

import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { Session, sox, waitFor } from "./harness.mjs";

describe("backup, trash and maintenance", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
  });
  after(() => s.close());

  const openBackup = async () => {
    await page.reload();
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav[data-group="backup"]').click();
    await page.locator('[data-pane="backup"]').waitFor();
  };
  const lastNotice = async (re) => {
    let seen = [];
    await waitFor(
      async () => {
        seen = await page.locator(".notice .notice-text").allTextContents();
        return seen.some((n) => re.test(n));
      },
      { what: String(re) },
    ).catch((e) => {
      throw new Error(`${e.message}; notices: ${JSON.stringify(seen)}`);
    });
  };
  const names = async () => (await s.rpc("sounds.list")).map((x) => x.name).sort();

  test("the trash: times, restore, purge, empty all, empty", async () => {
    const kapi = s.sounds["Kapı"];
    const isik = s.sounds["Işık"];
    await s.rpc("sounds.remove", { id: kapi.id });
    await s.rpc("sounds.remove", { id: isik.id });
    await openBackup();
    const lines = page.locator(".trash-line");
    await waitFor(async () => (await lines.count()) === 2, { what: "two lines" });
    const list = await s.rpc("trash.list");
    const fmt = new Intl.DateTimeFormat("tr-TR", {
      day: "numeric",
      month: "short",
      hour: "2-digit",
      minute: "2-digit",
    });
    assert.equal(
      await page.locator(`[data-trash="${list[0].id}"] .trash-time`).textContent(),
      fmt.format(new Date(list[0].deleted_ms)),
    );
    const kapiEntry = list.find((e) => e.name === "Kapı");
    await page.locator(`[data-trash="${kapiEntry.id}"] button`, { hasText: "Geri al" }).click();
    await lastNotice(/“Kapı” geri alındı/);
    await waitFor(async () => (await names()).includes("Kapı"), { what: "Kapı back" });
    await waitFor(async () => (await lines.count()) === 1, { what: "one line" });
    await page.locator(".trash-line button", { hasText: "Kalıcı sil" }).click();
    await waitFor(async () => (await s.rpc("trash.list")).length === 0, { what: "purged" });
    await page.locator(".trash-empty").waitFor();
    for (const name of ["Kapı", "Alkış"])
      await s.rpc("sounds.remove", { id: (await s.rpc("sounds.list")).find((x) => x.name === name).id });
    const extra = await s.rpc("sounds.import", { paths: [sox(s.file("Üçüncü.wav"), 1, 700)] });
    await s.rpc("sounds.remove", { id: extra.added[0].id });
    await openBackup();
    await waitFor(async () => (await lines.count()) === 3, { what: "three lines" });
    await page.getByRole("button", { name: "Çöpü boşalt" }).click();
    await lastNotice(/3 ses kalıcı silindi/);
    await page.locator(".trash-empty").waitFor();
  });

  test("saving a backup: the dialog's name and filter, the notice, a missing file", async () => {
    const a = await s.rpc("sounds.import", { paths: [sox(s.file("Bir.wav"), 1, 300), sox(s.file("İki.wav"), 1, 400)] });
    await openBackup();
    const out = s.file("yedek.tulmo");
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [out] } });
    await page.locator('[data-row="export"] button').click();
    await lastNotice(/^2 ses yedeklendi \([\d,]+ MB\)\.$/);
    const dialogs = (await s.bridge("/test/dialogs")).json();
    const save = dialogs.at(-1);
    const day = new Date().toISOString().slice(0, 10);
    assert.equal(save.default_path ?? save.request?.default_path, `Tulmo-${day}.tulmo`, JSON.stringify(save));
    assert.match(JSON.stringify(save), /"tulmo"/);
    rmSync(a.added[1].path);
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [s.file("eksik.tulmo")] } });
    await page.locator('[data-row="export"] button').click();
    await lastNotice(/^1 ses yedeklendi \([\d,]+ MB\)\. Dosyası olmayan 1 ses yalnız adıyla yedekte\.$/);
  });

  test("merge and replace: the question, its order, and the outcomes", async () => {
    const backup = s.file("yedek.tulmo");
    const merge = page.locator('[data-confirm="merge"]');
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [backup] } });
    await page.locator('[data-row="restore"] button').first().click();
    await merge.waitFor();
    assert.match(await merge.textContent(), /“yedek\.tulmo”/);
    await merge.getByRole("button", { name: "Bunun yerine değiştir" }).click();
    await page.locator('[data-confirm="replace"]').getByRole("button", { name: "Vazgeç" }).click();
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [backup] } });
    await page.locator('[data-row="restore"] button').first().click();
    await merge.waitFor();
    // The library lost a sound since the backup: merging adds it back.
    await s.rpc("sounds.remove", { id: (await s.rpc("sounds.list")).find((x) => x.name === "Bir").id });
    await merge.getByRole("button", { name: "Ekle" }).click();
    await lastNotice(/1 ses eklendi, zaten olan 1 ses atlandı\./);
    await s.rpc("sounds.import", { paths: [sox(s.file("Sonradan.wav"), 1, 800)] });
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [backup] } });
    await page.locator('[data-row="restore"] button').first().click();
    await merge.getByRole("button", { name: "Bunun yerine değiştir" }).click();
    await page.locator('[data-confirm="replace"]').getByRole("button", { name: "Değiştir" }).click();
    await lastNotice(/Kütüphane yedekten yüklendi: 2 ses\./);
    await waitFor(async () => !(await names()).includes("Sonradan"), { what: "the backup's library" });
    const text = s.file("not-a-backup.tulmo");
    writeFileSync(text, "bu bir yedek değil\n");
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [text] } });
    await page.locator('[data-row="restore"] button').first().click();
    await merge.getByRole("button", { name: "Bunun yerine değiştir" }).click();
    await page.locator('[data-confirm="replace"]').getByRole("button", { name: "Değiştir" }).click();
    await lastNotice(/Geri yüklenemedi, kütüphane değişmedi: ./);
  });

  test("a dismissed dialog does nothing; the report is copied to the clipboard", async () => {
    await s.bridge("/test/dialog", { method: "POST", body: { cancel: true } });
    // Backup notices only: the doctor's first pass may add its own meanwhile.
    const backupNotices = () => page.locator(".notice", { hasText: /yedek/i }).count();
    const before = await backupNotices();
    await page.locator('[data-row="export"] button').click();
    await page.waitForTimeout(300);
    assert.equal(await backupNotices(), before);
    await page.locator('.set-nav[data-group="setup"]').click();
    await page.locator('[data-row="report"] button', { hasText: "Kopyala" }).click();
    await waitFor(
      async () =>
        String((await s.bridge("/test/clipboard").then((r) => r.json())).at(-1) ?? "").startsWith(
          "Tulmo sorun raporu — ",
        ),
      { what: "the report on the clipboard" },
    );
    await lastNotice(/Rapor panoya kopyalandı\./);
  });
});
