// Screenshots of the add-from-link dialog (empty, with the core's refusal,
// with a result, downloading, signed in to YouTube) in both languages and
// themes, with the
// stand-in yt-dlp, for a person to look at:
//   node e2e/screenshots-link.mjs <out folder>

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Session } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const s = new Session();
try {
  const tools = s.env.TULMO_TOOLS_DIR;
  mkdirSync(tools, { recursive: true, mode: 0o700 });
  copyFileSync(path.resolve(here, "../../../../tests/fake-ytdlp/yt-dlp"), path.join(tools, "yt-dlp"));
  execFileSync("chmod", ["700", path.join(tools, "yt-dlp")]);
  writeFileSync(
    path.join(tools, "yt-dlp.checked"),
    createHash("sha256")
      .update(readFileSync(path.join(tools, "yt-dlp")))
      .digest("hex"),
  );
  const scenarioFile = path.join(s.root, "scenario.json");
  s.env.TULMO_FAKE_YTDLP = scenarioFile;
  mkdirSync(s.env.TMPDIR, { recursive: true, mode: 0o700 });
  mkdirSync(s.env.TULMO_DATA_DIR, { recursive: true, mode: 0o700 });
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: { id: "u1", name: "Ada", username: "ada" } }),
    { mode: 0o600 },
  );
  const scenario = (o) => writeFileSync(scenarioFile, JSON.stringify(o));
  await s.startCore();
  await s.seed();
  await s.startUi();
  const page = await s.openPage();
  const wav = s.file("ton.wav");
  execFileSync("sox", ["-n", "-r", "48000", "-c", "1", wav, "synth", "1", "sine", "440"]);
  for (const theme of ["light", "dark"]) {
    for (const lang of ["tr", "en"]) {
      await s.rpc("ui.set", { key: "ui.lang", value: lang });
      await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true, theme } });
      await page.reload();
      await page.locator('[data-open="link"]').click();
      await page.locator(".link-dialog").waitFor();
      await page.screenshot({ path: path.join(out, `link-empty-${theme}-${lang}.png`) });
      scenario({ stderr: ["ERROR: Sign in to confirm your age"], exit: 1 });
      await page.locator(".link-url").fill("https://www.youtube.com/watch?v=abc");
      await page.locator('[data-link="find"]').click();
      await page.locator(".link-error").waitFor();
      await page.screenshot({ path: path.join(out, `link-refused-${theme}-${lang}.png`) });
      scenario({
        stdout: [
          JSON.stringify({
            title: "Çok uzun bir video başlığı — kedinin en sevdiği miyav sesleri derlemesi (2026 sürümü, tam uzunluk)",
            uploader: "Ada Lovelace'ın Kedi Kanalı",
            duration: 184,
            extractor_key: "Generic",
          }),
        ],
      });
      await page.locator(".link-url").fill("https://example.com/kedi");
      await page.locator('[data-link="find"]').click();
      await page.locator(".link-card").waitFor();
      await page.screenshot({ path: path.join(out, `link-result-${theme}-${lang}.png`) });
      scenario({
        stdout: ["TULMO 10 40 NA", "TULMO 20 40 NA", "TULMO 40 40 NA"],
        line_delay_ms: 600,
        copies: { "ton.wav": wav },
      });
      await page.locator('[data-link="add"]').click();
      await page.locator(".link-progress .muted").waitFor({ timeout: 15_000 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(out, `link-downloading-${theme}-${lang}.png`) });
      await page.locator(".link-dialog").waitFor({ state: "detached", timeout: 15_000 });
      await s.bridge("/test/cookies", {
        method: "POST",
        body: { url: "https://www.youtube.com/", cookies: [{ name: "SAPISID", value: "x", domain: ".youtube.com" }] },
      });
      await page.locator('[data-open="link"]').click();
      await page.locator('.link-yt[data-youtube="in"]').waitFor();
      await page.screenshot({ path: path.join(out, `link-youtube-in-${theme}-${lang}.png`) });
      await page.locator('[data-link="yt-out"]').click();
      await page.locator('.link-yt[data-youtube="out"]').waitFor();
      await page.keyboard.press("Escape");
    }
  }
} finally {
  await s.close();
}
