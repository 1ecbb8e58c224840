// Screenshots of the recorder, the text-to-speech dialog, a sound's words
// heard and a search that found them, in both languages, for a person to
// look at:
//   node e2e/screenshots-recorder.mjs <out folder>
// (not a test: e2e/recorder.test.mjs and e2e/tts.test.mjs check behaviour).

import { mkdirSync } from "node:fs";
import path from "node:path";

import { rowByName, rows, Session, waitFor } from "./harness.mjs";
import { sttTools } from "./stt_world.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });

for (const lang of ["tr", "en"]) {
  const s = new Session();
  try {
    // The stand-in speech engine, so that a transcript can be made.
    const control = sttTools(s);
    control({
      mode: "ok",
      language: "tr",
      segments: [
        { from: 0, to: 1400, text: " Kapıyı kim çaldı acaba", tokens: [] },
        { from: 1600, to: 3000, text: " gel içeri, kapı açık", tokens: [] },
      ],
    });
    await s.startCore();
    await s.seed();
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    await s.rpc("settings.set", { ...(await s.rpc("settings.get")), capture_buffer_secs: 30 });
    await s.startUi();
    const page = await s.openPage();
    await waitFor(async () => (await rows(page)).length === 3, { what: "rows" });

    await page.locator("[data-open=recorder]").click();
    await page.locator(".dialog.recorder").waitFor();
    await page.screenshot({ path: path.join(out, `recorder-${lang}.png`) });
    await page.locator(".rec-start").click();
    await waitFor(async () => Number(await page.locator(".rec-time").getAttribute("data-ms")) >= 1500, {
      what: "a running recording",
    });
    await page.screenshot({ path: path.join(out, `recorder-running-${lang}.png`) });
    await page.keyboard.press("Escape");

    await page.locator("[data-open=tts]").click();
    await page.locator(".dialog.tts textarea").fill(lang === "tr" ? "Kapıyı kapat lütfen" : "Close the door please");
    await page.screenshot({ path: path.join(out, `tts-${lang}.png`) });
    await page.keyboard.press("Escape");

    const kapi = s.sounds["Kapı"];
    await s.rpc("transcribe.redo", { id: kapi.id });
    await waitFor(async () => (await s.rpc("transcribe.get", { id: kapi.id })).state === "done", {
      timeout: 20000,
      what: "the transcript",
    });
    await rowByName(page, "Kapı")
      .getByRole("button", { name: lang === "tr" ? "Diğer işlemler" : "More actions" })
      .click();
    await page.getByRole("menuitem", { name: lang === "tr" ? "Ayrıntılar…" : "Details…" }).click();
    await page.locator(".transcript-text").waitFor();
    await page.screenshot({ path: path.join(out, `details-transcript-${lang}.png`) });
    await page.keyboard.press("Escape");
    await page.locator(".search").fill("içeri");
    await waitFor(async () => (await rows(page)).length === 1, { what: "the match" });
    await page.screenshot({ path: path.join(out, `search-transcript-${lang}.png`) });
  } finally {
    await s.close();
  }
}
