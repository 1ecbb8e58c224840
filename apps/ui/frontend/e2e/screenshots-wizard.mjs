// Screenshots of every setup wizard step in both languages, for a person to
// look at:   node e2e/screenshots-wizard.mjs <out folder>

import { mkdirSync } from "node:fs";
import path from "node:path";

import { kWindowsAgent, Session } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const s = new Session();
try {
  mkdirSync(path.join(s.env.XDG_CONFIG_HOME, "discord"), { recursive: true });
  await s.startCore({ wizardDone: false });
  await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high" } });
  const st = await s.rpc("settings.get");
  await s.rpc("settings.set", { ...st, translator: { ...st.translator, tier: "cpu", enabled: true, dictate: true } });
  await s.startUi();
  const page = await s.openPage();
  await s.bridge("/test/monitors", {
    method: "POST",
    body: [
      { name: "A", x: 0, y: 0, width: 1920, height: 1080, primary: true },
      { name: "B", x: 1920, y: -200, width: 2560, height: 1440, primary: false },
    ],
  });
  for (const lang of ["tr", "en"]) {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    await page.reload();
    await page.locator(".wz").waitFor();
    await page.locator(".wz-progress").filter({ hasText: "8" }).waitFor();
    const steps = await page.locator(".wz-step").evaluateAll((els) => els.map((e) => e.getAttribute("data-step")));
    for (const step of steps) {
      await page.locator(`.wz-step[data-step="${step}"]`).click();
      await page.waitForTimeout(step === "ready" ? 1300 : 400);
      await page.screenshot({ path: path.join(out, `wizard-${step}-${lang}.png`) });
    }
  }
  await page.emulateMedia({ colorScheme: "dark" });
  await page.locator('.wz-step[data-step="powers"]').click();
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(out, "wizard-powers-en-dark.png") });
  await page.locator('.wz-step[data-step="mic"]').click();
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(out, "wizard-mic-en-dark.png") });
  // The Windows variant of the microphone step and its antivirus explainer.
  const win = await (
    await s.browser.newContext({ viewport: { width: 1100, height: 700 }, locale: "tr-TR", userAgent: kWindowsAgent })
  ).newPage();
  for (const lang of ["tr", "en"]) {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    await win.goto(s.url);
    await win.reload();
    await win.locator(".wz").waitFor();
    await win.locator('.wz-step[data-step="mic"]').click();
    await win.locator("[data-consent]").waitFor();
    await win.waitForTimeout(500);
    await win.screenshot({ path: path.join(out, `wizard-mic-windows-${lang}.png`) });
    await win.locator("[data-consent] button.link").click();
    await win.locator(".av-page").waitFor();
    await win.waitForTimeout(600);
    await win.screenshot({ path: path.join(out, `wizard-av-${lang}.png`) });
    await win.keyboard.press("Escape");
    await win.locator('[data-route="cable"]').click();
    await win.locator("[data-cable]").waitFor();
    await win.waitForTimeout(400);
    await win.screenshot({ path: path.join(out, `wizard-mic-windows-cable-${lang}.png`) });
    await win.locator('[data-route="apo"]').click();
  }
  console.log(out);
} finally {
  await s.close();
}
