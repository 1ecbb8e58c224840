// Screenshots of the library in both languages, for a person to look at:
//   node e2e/screenshots.mjs <out folder>
// (not a test: the browser tests check behaviour, this shows the look).

import { mkdirSync } from "node:fs";
import path from "node:path";

import { rows, Session, sox, waitFor } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const s = new Session();
try {
  await s.startCore();
  await s.startUi();
  const page = await s.openPage();
  await page.getByText("Kütüphane boş", { exact: false }).waitFor();
  await page.screenshot({ path: path.join(out, "empty-tr.png") });
  await s.seed();
  const efekt = await s.rpc("categories.create", { name: "Efekt" });
  const kapilar = await s.rpc("categories.create", { name: "Kapılar", parent_id: efekt.id });
  const muzik = await s.rpc("categories.create", { name: "Müzik" });
  await s.rpc("categories.color", { id: muzik.id, color: "rose" });
  await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, category_id: kapilar.id, hotkey: "Ctrl+Shift+K" });
  await s.rpc("sounds.update", { id: s.sounds["Alkış"].id, category_id: efekt.id, hotkey: "Numpad5" });
  const more = await s.rpc("sounds.import", {
    paths: [
      sox(s.file("Uzun bir isim: akşam yemeğinden sonra çalınan neşeli tema.wav"), 75, 300),
      sox(s.file("Gol!.wav"), 12, 500),
      sox(s.file("Silinecek.wav"), 2, 600),
    ],
  });
  await s.rpc("sounds.update", { id: more.added[0].id, category_id: muzik.id, hotkey: "Mouse4" });
  const { rmSync } = await import("node:fs");
  rmSync(more.added[2].path);
  await waitFor(async () => (await rows(page)).length === 6, { what: "rows" });
  await s.rpc("play", { id: s.sounds["Kapı"].id });
  await waitFor(async () => (await rows(page)).some((r) => r.state === "playing"), { what: "playing" });
  await page.screenshot({ path: path.join(out, "library-tr.png") });
  // The least window the shell allows: the header takes a second line.
  await page.setViewportSize({ width: 900, height: 600 });
  await page.screenshot({ path: path.join(out, "library-tr-narrow.png") });
  await page.getByRole("radio", { name: "EN" }).click();
  await page.screenshot({ path: path.join(out, "library-en-narrow.png") });
  await page.getByRole("radio", { name: "TR" }).click();
  await page.setViewportSize({ width: 1100, height: 700 });
  await s.rpc("stop_all");
  await page.getByRole("radio", { name: "EN" }).click();
  await page.getByRole("searchbox", { name: "Search sounds" }).fill("zzz");
  await page.screenshot({ path: path.join(out, "library-en-nomatch.png") });
  await page.getByRole("searchbox", { name: "Search sounds" }).fill("");
  await page.locator(".list").focus();
  await page.keyboard.press("Delete");
  await page.screenshot({ path: path.join(out, "library-en-delete.png") });
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+k");
  await page.screenshot({ path: path.join(out, "library-en-hotkey.png") });
  await page.keyboard.press("Escape");
  await page.getByRole("radio", { name: "TR" }).click();
  await page.locator(".row").first().getByRole("button", { name: "Diğer işlemler" }).click();
  await page.screenshot({ path: path.join(out, "library-tr-menu.png") });
  await page.keyboard.press("Escape");
  await page.emulateMedia({ colorScheme: "dark" });
  await s.bridge("/test/drop", { method: "POST", body: { label: "main", paths: [s.file("yok.txt")] } });
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, "library-tr-dark.png") });
  console.log(out);
} finally {
  await s.close();
}
