// Screenshots of every settings group, searches, the backup confirmations
// and the shortcuts screen in both languages, for a person to look at:
//   node e2e/screenshots-settings.mjs <out folder>

import { mkdirSync } from "node:fs";
import path from "node:path";

import { Session } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const s = new Session();
try {
  await s.startCore();
  await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true } });
  await s.seed();
  await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, hotkey: "Numpad5" });
  await s.rpc("sounds.update", { id: s.sounds["Işık"].id, hotkey: "Delete" });
  const st = await s.rpc("settings.get");
  await s.rpc("settings.set", {
    ...st,
    stop_all_hotkey: "Ctrl+F1",
    random_hotkey: "Shift+F1",
    voice: { ...st.voice, hotkeys: { "builtin:robot": "F8" } },
  });
  await s.rpc("sounds.remove", { id: s.sounds["Alkış"].id });
  await s.startUi();
  const page = await s.openPage();
  const groups = ["play", "mic", "record", "keys", "stt", "links", "backup", "look", "setup"];
  for (const lang of ["tr", "en"]) {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    await page.reload();
    await page.locator('[data-open="settings"]').click();
    await page.locator(".set-panel").waitFor();
    for (const g of groups) {
      await page.locator(`.set-nav[data-group="${g}"]`).click();
      await page.waitForTimeout(450);
      await page.screenshot({ path: path.join(out, `settings-${g}-${lang}.png`) });
      if (g === "backup") {
        await s.bridge("/test/dialog", {
          method: "POST",
          body: { paths: [s.file("Yedek — çok uzun bir yedek dosyasının adı, ğüşiöç İ.tulmo")] },
        });
        await page.locator('[data-row="restore"] button').first().click();
        await page.locator(".confirm").waitFor();
        await page.screenshot({ path: path.join(out, `settings-backup-merge-${lang}.png`) });
        await page.locator(".confirm button").nth(1).click();
        await page.screenshot({ path: path.join(out, `settings-backup-replace-${lang}.png`) });
        await page.locator(".confirm button.quiet").click();
      }
    }
    const search = page.locator(".set-search input");
    await search.fill(lang === "tr" ? "MİKROFON" : "microphone");
    await page.waitForTimeout(450);
    await page.screenshot({ path: path.join(out, `settings-search-${lang}.png`) });
    await search.fill("qqqq");
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(out, `settings-nohits-${lang}.png`) });
    await search.fill("");
    await page.keyboard.press("Escape");
    await page.waitForTimeout(300);
    await page.locator('[data-open="shortcuts"]').click();
    await page.locator(".sc-screen").waitFor();
    for (const layout of ["full", "60"]) {
      await page.locator(`.sc-layouts [data-layout="${layout}"]`).click();
      await page.waitForTimeout(700);
      await page.screenshot({ path: path.join(out, `shortcuts-${layout}-${lang}.png`) });
    }
    await page.locator(".sc-screen .set-close").click();
  }
  await page.emulateMedia({ colorScheme: "dark" });
  await page.locator('[data-open="settings"]').click();
  await page.locator(`.set-nav[data-group="mic"]`).click();
  await page.waitForTimeout(450);
  await page.screenshot({ path: path.join(out, "settings-mic-en-dark.png") });
  console.log(out);
} finally {
  await s.close();
}
