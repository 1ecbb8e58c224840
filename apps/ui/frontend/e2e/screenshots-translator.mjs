// Screenshots of the translator group (not set up, downloading with the scan
// card, set up, on the light tier) and the status card, in both languages
// and themes, for a person to look at:
//   node e2e/screenshots-translator.mjs <out folder>

import path from "node:path";
import { mkdirSync } from "node:fs";

import { Session, subscribe, waitFor } from "./harness.mjs";
import { translatorWorld } from "./translator_world.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const s = new Session();
let world;
try {
  world = await translatorWorld(s);
  await s.startCore();
  await s.startUi();
  const page = await s.openPage();
  await page.setViewportSize({ width: 1100, height: 760 });
  const fixtures = new Map();
  await page.route("**/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    const key = body.cmd === "rpc" ? body.args?.method : body.cmd;
    if (!fixtures.has(key)) return route.fallback();
    return route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify({ ok: true, value: fixtures.get(key) }),
    });
  });
  const setTr = async (patch) => {
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, translator: { ...settings.translator, ...patch } });
  };
  const event = (ev) => s.bridge("/test/core-event", { method: "POST", body: { label: "main", event: ev } });
  const shoot = async (name, theme, lang) => {
    await page.waitForTimeout(250);
    await page.screenshot({ path: path.join(out, `mt-${name}-${theme}-${lang}.png`) });
  };
  const open = async (theme, lang) => {
    await s.rpc("ui.set", { key: "ui.lang", value: lang });
    await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true, theme } });
    await page.reload();
    await page.locator('[data-open="translator"]').click();
    await page.locator('.set-panel [data-pane="mt"]').waitFor();
  };
  const status = await s.rpc("translator.status");
  const downloading = {
    ...status,
    state: "downloading",
    stage: "model",
    received: 1_288_490_188,
    total: 2_489_909_760,
  };

  for (const theme of ["light", "dark"]) {
    for (const lang of ["tr", "en"]) {
      await setTr({ tier: null, enabled: false });
      fixtures.set("translator.install", null);
      await open(theme, lang);
      await shoot("setup", theme, lang);
      await page.locator(".mt-setup .primary").click();
      await page.locator(".mt-scan").waitFor();
      await event({ type: "translator_setup", setup: downloading });
      await page.locator(".mt-download").waitFor();
      await shoot("downloading", theme, lang);
      fixtures.delete("translator.install");
      await event({
        type: "translator_setup",
        setup: { ...status, state: "error", error: "sunucu 503: Service Unavailable" },
      });
      await page.locator(".mt-setup .warn-line").waitFor();
      await shoot("failed", theme, lang);
    }
  }

  // A real set-up, then the rows.
  const sub = await subscribe(s.socket);
  const plan = (await s.rpc("translator.scan")).plan;
  await s.rpc("translator.install", { tier: plan.tier, stt: plan.stt });
  await waitFor(() => sub.events.some((e) => e?.type === "translator_setup" && e.setup.state !== "downloading"), {
    timeout: 30_000,
    what: "the set-up",
  });
  sub.close();
  for (const theme of ["light", "dark"]) {
    for (const lang of ["tr", "en"]) {
      await setTr({
        tier: plan.tier,
        enabled: true,
        overlay: true,
        output: "both",
        target: "de",
        dictate: true,
        hotkey: "F8",
      });
      fixtures.set("tts.voices", [{ id: "trk/tr", name: "Turkish", lang: "tr" }]);
      await open(theme, lang);
      await shoot("setup-done", theme, lang);
      await page.locator('.set-panel [data-row="try"]').scrollIntoViewIfNeeded();
      await shoot("try", theme, lang);
      await page.locator('.set-panel [data-row="smart"]').scrollIntoViewIfNeeded();
      await shoot("models", theme, lang);
      await setTr({ tier: "lite", target: "en" });
      await page.locator('.set-panel [data-row="smart"]').waitFor({ state: "detached" });
      await page.locator(".set-pane").evaluate((e) => e.scrollTo({ top: 0 }));
      await shoot("lite", theme, lang);
      fixtures.delete("tts.voices");
      await setTr({ tier: plan.tier, overlay: false });
      await page.keyboard.press("Escape");
      await page.locator(".set-panel").waitFor({ state: "detached" });
      await event({
        type: "translator",
        turn: {
          phase: "done",
          mode: "translate",
          heard: "Merhaba, nasılsın? Bu akşam oynuyor musun?",
          text: "Hallo, wie geht's? Spielst du heute Abend?",
          copied: true,
          spoken: true,
        },
      });
      await page.locator(".mt-card").waitFor();
      await shoot("card", theme, lang);
      await page.locator(".mt-card").click();
    }
  }
} finally {
  await s.close();
  world?.fake.stop();
}
