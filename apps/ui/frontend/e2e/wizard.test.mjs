// The setup wizard against a real core: the gate, the step count with and
// without Discord, its ends, the Linux microphone step and its edits.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Session, sox, subscribe, waitFor } from "./harness.mjs";

describe("setup wizard, no Discord", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;
  const calls = [];

  before(async () => {
    await s.startCore({ wizardDone: false });
    await s.startUi();
    page = await s.openPage();
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.locator(".wz").waitFor();
  });
  after(() => s.close());

  const rpcs = (method) => calls.filter((c) => c.cmd === "rpc" && c.args?.method === method);

  test("seven steps, in both languages", async () => {
    assert.equal(await page.locator(".wz-progress").textContent(), "Adım 1 / 7");
    assert.equal(await page.locator(".wz-step").count(), 7);
    await s.rpc("ui.set", { key: "ui.lang", value: "en" });
    await page.reload();
    await page.locator(".wz").waitFor();
    assert.equal(await page.locator(".wz-progress").textContent(), "Step 1 of 7");
    await s.rpc("ui.set", { key: "ui.lang", value: "tr" });
    await page.reload();
    await page.locator(".wz").waitFor();
  });

  test("the welcome step runs no endless animation (it would keep the window repainting)", async () => {
    const endless = await page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations === Infinity)
        .map((a) => `${a.animationName ?? "?"} on ${a.effect?.target?.className ?? "?"}`),
    );
    assert.deepEqual(endless, []);
  });

  test("the Linux microphone step: the line, the list, voice_mic stored", async () => {
    // The virtual backend runs the route, so the core reports it live.
    await page.locator('.wz-step[data-step="mic"]').click();
    await page.locator('.lx-status[data-state="live"]').waitFor();
    assert.equal(await page.locator(".lx-status").textContent(), "Tulmo Mikrofon çalışıyor.");
    const before = rpcs("devices.capture").length;
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    // The step reads the list again (the transport bar under the wizard does too).
    await waitFor(() => rpcs("devices.capture").length >= before + 1, { what: "one more devices.capture" });
    await page.locator(".wz [aria-haspopup=listbox]").first().click();
    const options = await page.locator(".wz [role=option]").allTextContents();
    assert.match(options[0], /Sistemin varsayılan mikrofonu/);
    assert.ok(
      options.some((o) => o.includes("Test Mikrofon")),
      options.join("|"),
    );
    await page.locator(".wz [role=option]", { hasText: "Test Mikrofon" }).click();
    await waitFor(async () => (await s.rpc("settings.get")).voice_mic === "mic", { what: "voice_mic stored" });
    await page.locator(".wz [aria-haspopup=listbox]").first().click();
    await page.locator(".wz [role=option]").first().click();
    await waitFor(async () => (await s.rpc("settings.get")).voice_mic === null, { what: "voice_mic null" });
  });

  test("the test step plays the test music with no target", async () => {
    const sub = await subscribe(s.socket);
    await page.locator('.wz-step[data-step="test"]').click();
    await page.getByRole("button", { name: "Test müziğini çal" }).click();
    await waitFor(() => sub.events.find((e) => e?.type === "voice_started"), { what: "voice_started" });
    const play = rpcs("play_file").at(-1);
    assert.deepEqual(Object.keys(play.args.params), ["path"]);
    assert.equal(await page.locator('.wz-body [role="alert"]').count(), 0);
    sub.close();
    await s.rpc("stop_all");
  });

  test("powers: voice on, dictation turns the translator on and leaves it on", async () => {
    await page.locator('.wz-step[data-step="powers"]').click();
    await page.locator('[data-card="translator"]').waitFor();
    assert.match(await page.locator('[data-card="translator"]').textContent(), /İndirme gerekir/);
    assert.equal(await page.locator('[data-card="translator"] [role=switch]').count(), 0);
    await page.locator('[data-card="voice"] [role=switch]').click();
    await waitFor(async () => (await s.rpc("settings.get")).voice.enabled === true, { what: "voice.enabled" });
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, translator: { ...st.translator, tier: "cpu" } });
    await page.reload();
    await page.locator('.wz-step[data-step="powers"]').click();
    await page.locator('[data-card="dictate"] [role=switch]').click();
    await waitFor(
      async () => {
        const t = (await s.rpc("settings.get")).translator;
        return t.dictate === true && t.enabled === true;
      },
      { what: "dictate and enabled" },
    );
    await page.locator('[data-card="dictate"] [role=switch]').click();
    await waitFor(
      async () => {
        const t = (await s.rpc("settings.get")).translator;
        return t.dictate === false && t.enabled === true;
      },
      { what: "dictate off, enabled kept" },
    );
  });

  test("prefs: the theme picker stores the theme and sets data-theme", async () => {
    await page.locator('.wz-step[data-step="prefs"]').click();
    await page.locator('[data-theme-card="dark"]').click();
    await waitFor(async () => (await s.rpc("ui.get", { key: "ui.prefs" }))?.theme === "dark", { what: "theme stored" });
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "dark");
    assert.equal(await page.locator(".screen-picker").count(), 0);
    await s.bridge("/test/monitors", {
      method: "POST",
      body: [
        { name: "B", x: 1920, y: 0, width: 2560, height: 1440, primary: false },
        { name: "A", x: 0, y: 0, width: 1920, height: 1080, primary: true },
      ],
    });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.locator(".screen-picker").waitFor();
    await page.getByRole("radio", { name: "Ekran 2, 2560×1440" }).click();
    await waitFor(async () => (await s.rpc("settings.get")).overlay_screen === 1, { what: "overlay_screen" });
    assert.equal(await page.getByRole("radio", { name: "Ekran 1, 1920×1080, ana" }).count(), 1);
  });

  test("ready: the header's lamp follows the wizard's check", async () => {
    const bad = {
      checks: [{ id: "speaker", group: "audio", level: "error", variant: "none", vars: {}, fix: null, alt: null }],
      problems: 1,
      worst: "error",
    };
    const clean = {
      checks: [{ id: "speaker", group: "audio", level: "ok", variant: "ok", vars: {}, fix: null, alt: null }],
      problems: 0,
      worst: "ok",
    };
    let reply = bad;
    const fixture = async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method !== "health.check") return route.fallback();
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: true, value: reply }),
      });
    };
    await page.route("**/invoke", fixture);
    // The frame's own first check sees a problem.
    await page.locator('.wz-step[data-step="welcome"]').click();
    await waitFor(async () => (await page.locator('[data-open="doctor"]').getAttribute("data-lamp")) === "error", {
      what: "a red lamp",
      timeout: 10_000,
    });
    reply = clean;
    await page.locator('.wz-step[data-step="ready"]').click();
    await waitFor(async () => (await page.locator("[data-ready]").getAttribute("data-ready")) === "ok", {
      what: "a clean ready step",
    });
    assert.equal(await page.locator('[data-open="doctor"]').getAttribute("data-lamp"), "");
    await page.unroute("**/invoke", fixture);
    await page.locator('.wz-step[data-step="prefs"]').click();
  });

  test("ready: a failed check shows its error and the scan look stays", async () => {
    // The core has the doctor now; a fixture reply stands for a failed check.
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method !== "health.check") return route.fallback();
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: false, error: { code: -32601, message: "bilinmeyen yöntem: health.check" } }),
      });
    });
    await page.locator('.wz-step[data-step="ready"]').click();
    await page.locator('.wz-body [role="alert"]').waitFor();
    assert.match(await page.locator('.wz-body [role="alert"]').textContent(), /bilinmeyen yöntem: health\.check/);
    assert.equal(await page.locator("[data-ready]").getAttribute("data-ready"), "scan");
    assert.equal(await page.locator("[data-wz-primary]").textContent(), "Bitir ve Tulmo'yi tanı");
    await page.unroute("**/invoke");
  });

  test("Finish stores ui.wizard_done, and a later start shows no wizard", async () => {
    await page.locator("[data-wz-primary]").click();
    await page.locator(".wz").waitFor({ state: "detached" });
    await waitFor(async () => (await s.rpc("ui.get", { key: "ui.wizard_done" })) === true, { what: "wizard_done" });
    // Finishing takes the tour.
    await page.locator(".tour-card").waitFor();
    await page.reload();
    await page.locator(".lib, .library, main").first().waitFor();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await page.locator(".wz").count(), 0);
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("setup wizard with Discord", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    mkdirSync(path.join(s.env.XDG_CONFIG_HOME, "discord"), { recursive: true });
    await s.startCore({ wizardDone: false });
    await s.startUi();
    page = await s.openPage();
    await page.locator(".wz").waitFor();
  });
  after(() => s.close());

  test("eight steps, Discord third; Skip on the third step ends it", async () => {
    await waitFor(async () => (await page.locator(".wz-progress").textContent()) === "Adım 1 / 8", { what: "8 steps" });
    assert.equal(await page.locator(".wz-step").nth(2).getAttribute("data-step"), "discord");
    await page.locator("[data-wz-primary]").click();
    await page.locator("[data-wz-primary]").click();
    await page.locator('[data-step-body="discord"]').waitFor();
    await page.getByRole("button", { name: "Sonra yap" }).click();
    await page.locator(".wz").waitFor({ state: "detached" });
    await waitFor(async () => (await s.rpc("ui.get", { key: "ui.wizard_done" })) === true, { what: "wizard_done" });
  });
});

describe("the Soundpad offer in the what step", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;
  const list = () => path.join(s.env.XDG_DATA_HOME, "Leppsoft", "soundlist.spl");
  const write = (urls) =>
    writeFileSync(
      list(),
      `<?xml version="1.0" encoding="UTF-8"?>\n<Soundlist>\n${urls.map((u, i) => `  <Sound url="${u}" title="Ses ${i + 1}"/>`).join("\n")}\n</Soundlist>\n`,
    );

  before(async () => {
    mkdirSync(path.dirname(list()), { recursive: true });
    write([s.file("yok1.wav"), s.file("yok2.wav")]);
    await s.startCore({ wizardDone: false });
    await s.startUi();
    page = await s.openPage();
    await page.locator(".wz").waitFor();
  });
  after(() => s.close());

  test("a list of gone files warns and the offer goes; a good list imports", async () => {
    await page.locator('.wz-step[data-step="what"]').click();
    await page.locator("[data-spl-offer]").waitFor();
    await page.getByRole("button", { name: "Listeyi aktar" }).click();
    await page
      .getByText("Soundpad listesinden hiçbir ses aktarılamadı: 2 sesin dosyası artık yok, 0 ses açılamadı.", {
        exact: false,
      })
      .waitFor();
    await page.locator("[data-spl-offer]").waitFor({ state: "detached" });
    // The warning stays up and leaves the wizard's buttons uncovered.
    const uncovered = () =>
      page.locator("[data-wz-primary]").evaluate((b) => {
        const r = b.getBoundingClientRect();
        return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      });
    await waitFor(uncovered, { what: "the primary button not under the notice" });

    write([sox(s.file("Bir.wav"), 1, 440), sox(s.file("İki.wav"), 1, 550)]);
    await page.reload();
    await page.locator('.wz-step[data-step="what"]').click();
    await page.getByRole("button", { name: "Listeyi aktar" }).click();
    await page.getByText("Soundpad'den 2 ses eklendi (0 zaten vardı)", { exact: false }).waitFor();
    assert.equal((await s.rpc("sounds.list")).length, 2);
  });
});

describe("the Linux microphone step without the virtual microphone", { timeout: 60_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    // A world without Tulmo's virtual microphone: the route cannot start.
    writeFileSync(
      path.join(s.root, "audio.json"),
      JSON.stringify({
        devices: [
          { id: "spk", flow: "render", name: "Test Hoparlör", default: true },
          { id: "mic", flow: "capture", name: "Test Mikrofon", default: true },
        ],
      }),
    );
    await s.startCore({ wizardDone: false });
    await s.startUi();
    page = await s.openPage();
    await page.locator(".wz").waitFor();
  });
  after(() => s.close());

  test("says it is missing, and a failed set-up shows the helper's words", async () => {
    assert.notEqual((await s.rpc("status")).mic, "live");
    await page.locator('.wz-step[data-step="mic"]').click();
    await page.locator('.lx-status[data-state="missing"]').waitFor();
    assert.match(await page.locator(".lx-status").textContent(), /tulmo-helper install --device default/);
    await page.getByRole("button", { name: "Kur", exact: true }).click();
    await page.locator(".error-box").waitFor({ timeout: 20_000 });
    assert.ok((await page.locator(".error-box").textContent()).length > 0);
    assert.equal(await page.locator(".ok-line").count(), 0);
  });
});
