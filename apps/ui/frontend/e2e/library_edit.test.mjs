// Import, rename, hotkeys, delete and missing files.

import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, sox, waitFor } from "./harness.mjs";

const names = async (page) => (await rows(page)).map((r) => r.name).sort();

describe("library: import and edit", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    page = await s.openSeededLibrary();
  });
  after(() => s.close());

  const focusRow = async (name) => {
    await rowByName(page, name).locator(".cell-duration").click();
    await page.locator(".list").focus();
  };
  const warnings = () => page.locator('.notice[data-tone="warn"]').allTextContents();

  test("Ekle imports the file the dialog gives", async () => {
    const wav = sox(s.file("Zil.wav"), 1, 880);
    assert.equal((await s.bridge("/test/dialog", { method: "POST", body: { paths: [wav] } })).status, 200);
    await page.getByRole("button", { name: "Ekle", exact: true }).click();
    await waitFor(async () => (await names(page)).includes("Zil"), { what: "Zil listed" });
    await page.getByText("1 ses eklendi").waitFor();
    // The same file again is the sound already listed, not a new one.
    await s.bridge("/test/dialog", { method: "POST", body: { paths: [s.file("Işık.wav")] } });
    await page.getByRole("button", { name: "Ekle", exact: true }).click();
    await page.getByText("“Işık” zaten kütüphanede").waitFor();
    assert.equal((await rows(page)).length, 4);
    // A cancelled dialog imports nothing and says nothing.
    await s.bridge("/test/dialog", { method: "POST", body: { cancel: true } });
    await page.getByRole("button", { name: "Ekle", exact: true }).click();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.locator('.notice[data-tone="warn"]').count(), 0);
  });

  test("a drop of a WAV and a text file adds one and warns of the other", async () => {
    const wav = sox(s.file("Davul.wav"), 1, 220);
    const txt = s.file("notlar.txt");
    writeFileSync(txt, "ses değil\n");
    // Files dragged over the window show the outline until the drop lands.
    const dt = await page.evaluateHandle(() => {
      const d = new DataTransfer();
      d.items.add(new File(["x"], "Davul.wav"));
      return d;
    });
    await page.dispatchEvent(".list", "dragenter", { dataTransfer: dt });
    await page.getByText("Bırak, kütüphaneye eklensin").waitFor();
    assert.equal(
      (await s.bridge("/test/drop", { method: "POST", body: { label: "main", paths: [wav, txt] } })).status,
      200,
    );
    await waitFor(async () => (await names(page)).includes("Davul"), { what: "Davul listed" });
    assert.equal(await page.getByText("Bırak, kütüphaneye eklensin").count(), 0);
    await waitFor(async () => (await warnings()).length === 1, { what: "one warning" });
    // One summary for the drop: what was added, then each refused file and why.
    assert.match((await warnings())[0], /^1 ses eklendi, 1 reddedildi: notlar\.txt: /);
    await page.locator('.notice[data-tone="warn"]').getByRole("button", { name: "Kapat" }).click();
  });

  test("an import over the socket appears without a reload", async () => {
    await s.rpc("sounds.import", { paths: [sox(s.file("Gong.wav"), 1, 330)] });
    await waitFor(async () => (await names(page)).includes("Gong"), { what: "Gong listed" });
  });

  test("F2 renames; an empty name is refused and the old one stays", async () => {
    await focusRow("Zil");
    await page.keyboard.press("F2");
    const input = page.getByRole("textbox", { name: "Yeni ad" });
    await input.fill("Kapı zili");
    await input.press("Enter");
    await waitFor(async () => (await s.rpc("sounds.list")).some((x) => x.name === "Kapı zili"), {
      what: "renamed in the core",
    });
    await waitFor(async () => (await names(page)).includes("Kapı zili"), { what: "renamed on the page" });

    await focusRow("Gong");
    await page.keyboard.press("F2");
    await page.getByRole("textbox", { name: "Yeni ad" }).fill("");
    await page.getByRole("textbox", { name: "Yeni ad" }).press("Enter");
    await page.getByText("ad boş olamaz").waitFor();
    assert.ok((await names(page)).includes("Gong"));
    assert.ok((await s.rpc("sounds.list")).some((x) => x.name === "Gong"));
  });

  test("Ctrl+K records a hotkey; the same keys on another sound are refused", async () => {
    await focusRow("Işık");
    await page.keyboard.press("Control+k");
    await page.getByText("Bir tuşa bas…").waitFor();
    await page.keyboard.press("Control+Shift+K");
    await waitFor(async () => (await s.rpc("sounds.list")).find((x) => x.name === "Işık")?.hotkey === "Ctrl+Shift+K", {
      what: "hotkey stored",
    });
    await rowByName(page, "Işık").locator(".keycap", { hasText: "Shift" }).waitFor();

    await focusRow("Alkış");
    await page.keyboard.press("Control+k");
    await page.getByText("Bir tuşa bas…").waitFor();
    await page.keyboard.press("Control+Shift+K");
    await waitFor(async () => (await warnings()).some((w) => /zaten .* sesine atanmış/.test(w)), {
      what: "the core's refusal",
    });
    assert.equal((await s.rpc("sounds.list")).find((x) => x.name === "Alkış").hotkey, null);
  });

  test("Delete and Enter move a sound to the trash", async () => {
    await focusRow("Gong");
    await page.keyboard.press("Delete");
    await page.getByText("“Gong” çöp kutusuna taşınsın mı?").waitFor();
    await page.keyboard.press("Enter");
    await waitFor(async () => !(await names(page)).includes("Gong"), { what: "Gong gone" });
    await page.getByText("“Gong” çöp kutusuna taşındı").waitFor();
    assert.ok((await s.rpc("trash.list")).some((x) => x.name === "Gong"));
  });

  test("a deleted file shows as missing after a reload", async () => {
    const kapi = (await s.rpc("sounds.list")).find((x) => x.name === "Kapı");
    rmSync(kapi.path);
    await page.reload();
    await waitFor(async () => (await rows(page)).length > 0, { what: "rows after reload" });
    const row = rowByName(page, "Kapı");
    await row.getByText("dosya yok").waitFor();
    assert.equal(await row.locator(".missing-mark").getAttribute("title"), `Dosya bulunamadı: ${kapi.path}`);
    await page.locator(".sidebar").getByText("Eksik dosyalar").click();
    await waitFor(async () => JSON.stringify(await names(page)) === '["Kapı"]', { what: "only Kapı missing" });
    assert.deepEqual(s.pageErrors, []);
  });
});
