// Screenshots of the voice changer screen (pads with the robot's editor, the
// tone and EQ tabs, the check dialog, the new-voice dialog and, on fixture
// replies, the AI card and an AI voice's editor) in both languages and
// themes, for a person to look at:
//   node e2e/screenshots-voice.mjs <out folder>

import { mkdirSync } from "node:fs";
import path from "node:path";

import { Session } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const s = new Session();
try {
  await s.startCore();
  await s.startUi();
  const page = await s.openPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  let fixtures = {};
  await page.route("**/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    const f = body.cmd === "rpc" ? fixtures[body.args?.method] : undefined;
    if (f === undefined) return route.fallback();
    return route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify({ ok: true, value: f }),
    });
  });
  const shot = (name) => page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
  for (const theme of ["light", "dark"]) {
    for (const lang of ["tr", "en"]) {
      fixtures = {};
      await s.rpc("ui.set", { key: "ui.lang", value: lang });
      await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true, theme } });
      await page.reload();
      await page.locator(".side-voice").click();
      await page.locator('.vpad[data-voice="builtin:robot"]').click();
      await page.waitForTimeout(400);
      await shot(`voice-robot-${theme}-${lang}`);
      await page.locator('.vtabs [role="tab"]').nth(1).click();
      await shot(`voice-tone-${theme}-${lang}`);
      await page.locator('.vtabs [role="tab"]').nth(2).click();
      await shot(`voice-eq-${theme}-${lang}`);
      await page.locator(".vcheck-btn").click();
      await page.locator(".vcheck").waitFor();
      await shot(`voice-check-${theme}-${lang}`);
      await page.keyboard.press("Escape");
      await page.locator(".vnew-pad").click();
      await page.locator(".vnew").waitFor();
      await shot(`voice-new-${theme}-${lang}`);
      await page.keyboard.press("Escape");
      fixtures = {
        "voice.ai_catalog": {
          present: true,
          available: true,
          bytes: 52428800,
          voices: [
            { name: "Ayşe", gender: "f", f0: 210, credit: "Açık ses derlemi", formant: 0 },
            { name: "Çok uzun adlı bir yapay zekâ sesi örneği", gender: "m", f0: 115, credit: "", formant: 0 },
          ],
          download: { state: "idle", received: 0, total: 0, error: "" },
        },
      };
      await page.locator("#side-all").click();
      await page.locator(".side-voice").click();
      await page.locator('.vpad[data-voice="ai:1"]').click();
      await page.waitForTimeout(300);
      await shot(`voice-ai-${theme}-${lang}`);
      fixtures = {
        "voice.ai_catalog": {
          present: false,
          available: true,
          bytes: 52428800,
          voices: [],
          download: { state: "downloading", received: 20971520, total: 52428800, error: "" },
        },
      };
      await page.locator("#side-all").click();
      await page.locator(".side-voice").click();
      await page.locator(".vai-card").waitFor();
      await shot(`voice-aicard-${theme}-${lang}`);
      await page.locator("#side-all").click();
    }
  }
} finally {
  await s.close();
}
