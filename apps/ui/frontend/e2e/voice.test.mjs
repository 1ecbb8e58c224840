// The voice changer screen against a real core: opening and leaving, the
// pads, picking, the knobs, the serial saver, the 65th voice, and a
// microphone format the Linux route never publishes (a fixture reply).

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { kHelperExits1, Session, waitFor } from "./harness.mjs";

describe("voice changer screen", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  let calls = [];
  const fixtures = new Map();
  // A method whose replies wait for `release`.
  let hold = null;

  before(async () => {
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      const key = body.cmd === "rpc" ? body.args?.method : body.cmd;
      if (hold && hold.method === key && !hold.seen) {
        hold.seen = true;
        await hold.gate;
      }
      const f = fixtures.get(key);
      if (f === undefined) return route.fallback();
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: true, value: f }),
      });
    });
    await page.locator(".header").waitFor();
  });
  after(() => s.close());

  const rpcs = (method) => calls.filter((c) => c.cmd === "rpc" && c.args?.method === method);
  const open = async () => {
    await page.locator(".side-voice").click();
    await page.locator('.vgroup[data-group="fun"] .vpad').first().waitFor();
  };
  const leave = async () => {
    await page.locator("#side-all").click();
    await page.locator(".voice-screen").waitFor({ state: "detached" });
  };
  const voice = async () => (await s.rpc("settings.get")).voice;
  const knob = (label) => page.locator(`.voice-screen [role="slider"][aria-label="${label}"]`);

  test("opening asks once each and renews the meter; leaving turns it off and the renewals stop", async () => {
    calls = [];
    await open();
    for (const m of ["voice.presets", "voice.ai_catalog", "voice.state"]) assert.equal(rpcs(m).length, 1, m);
    assert.deepEqual(
      rpcs("voice.meter").map((c) => c.args.params),
      [{ on: true }],
    );
    await waitFor(() => rpcs("voice.meter").length >= 2, { timeout: 8000, what: "the meter renewal" });
    assert.deepEqual(rpcs("voice.meter")[1].args.params, { on: true });
    const counts = {};
    for (const g of ["clean", "pitch", "fun", "fx", "space"])
      counts[g] = await page.locator(`.vgroup[data-group="${g}"] .vpad`).count();
    // The clean group holds the natural pad first.
    assert.deepEqual(counts, { clean: 2, pitch: 5, fun: 7, fx: 7, space: 2 });
    assert.equal(await page.locator('.vgroup[data-group="clean"] .vpad').first().getAttribute("data-voice"), "natural");
    assert.equal(await page.locator('.vgroup[data-group="clean"] .vpad').first().textContent(), "○Doğal ses");
    assert.equal(await page.locator(".vstatus").textContent(), "Kapalı: mikrofonuna dokunulmuyor. Ölçüm çalışıyor.");
    await leave();
    await waitFor(() => rpcs("voice.meter").some((c) => c.args.params.on === false), { what: "meter off" });
    const n = rpcs("voice.meter").length;
    await page.waitForTimeout(2600);
    assert.equal(rpcs("voice.meter").length, n, "no renewal after leaving");
  });

  // WebKitGTK's bridge hands the page objects with their keys in another
  // order: the replies come here reversed, as a fresh install's would there.
  test("a fresh install shows its profile unchanged and the light engine that runs, keeping the stored ai", async () => {
    const reversed = (v) =>
      Array.isArray(v)
        ? v.map(reversed)
        : v !== null && typeof v === "object"
          ? Object.fromEntries(
              Object.entries(v)
                .reverse()
                .map(([k, x]) => [k, reversed(x)]),
            )
          : v;
    const settings = await s.rpc("settings.get");
    assert.equal(settings.voice.clean_profile, "builtin:studio");
    assert.equal(settings.voice.clean.engine, "ai");
    fixtures.set("settings.get", reversed(settings));
    fixtures.set("voice.presets", reversed(await s.rpc("voice.presets")));
    try {
      await page.reload();
      await page.locator(".header").waitFor();
      await open();
      const head = page.locator(".vclean-head");
      await head.getByText("Stüdyo").waitFor();
      assert.equal(await head.locator(".vchip").count(), 0);
      // This platform has no ai noise engine: Light shows as chosen, AI cannot be picked.
      const engine = page.locator('.vclean [role="radiogroup"][aria-label="Gürültü motoru"]');
      assert.equal(await engine.locator('[aria-checked="true"]').textContent(), "Hafif");
      assert.equal(await engine.getByRole("radio", { name: "Yapay zekâ" }).isDisabled(), true);
      await page.getByText("Yapay zekâ gürültü giderme bu bilgisayarda yok; hafif motor çalışıyor.").waitFor();
      await engine.getByRole("radio", { name: "Hafif" }).press("ArrowLeft");
      assert.equal(await engine.locator('[aria-checked="true"]').textContent(), "Hafif");
      await leave();
    } finally {
      fixtures.delete("settings.get");
      fixtures.delete("voice.presets");
    }
    assert.equal((await voice()).clean.engine, "ai");
    await page.reload();
    await page.locator(".header").waitFor();
  });

  test("picking a voice turns the changer on; the natural voice clears the effect only", async () => {
    const v = await voice();
    assert.equal(v.enabled, false);
    await open();
    await page.locator('.vpad[data-voice="builtin:robot"]').click();
    await waitFor(async () => (await voice()).effect === "builtin:robot", { what: "robot stored" });
    assert.equal((await voice()).enabled, true);
    assert.equal(await page.locator(".vpower").getAttribute("aria-pressed"), "true");
    await page.locator('.vpad[data-voice="natural"]').click();
    await waitFor(async () => (await voice()).effect === null, { what: "effect cleared" });
    assert.equal((await voice()).enabled, true);
    await page.locator(".vnatural").waitFor();
    await leave();
  });

  test("knobs: arrows step, Page Up ten steps, Home and End, double click resets, low cut turns off below 40 Hz", async () => {
    await open();
    await page.locator('.vpad[data-voice="builtin:robot"]').click();
    const formant = knob("Tını");
    const start = Number(await formant.getAttribute("aria-valuenow"));
    await formant.focus();
    await page.keyboard.press("ArrowUp");
    await waitFor(
      async () => Number(await formant.getAttribute("aria-valuenow")) === Math.round((start + 0.1) * 10) / 10,
      { what: "one step" },
    );
    await page.keyboard.press("PageUp");
    await waitFor(
      async () => Number(await formant.getAttribute("aria-valuenow")) === Math.round((start + 1.1) * 10) / 10,
      { what: "ten steps" },
    );
    await page.keyboard.press("Home");
    await waitFor(async () => (await formant.getAttribute("aria-valuenow")) === "-12", { what: "home" });
    await page.keyboard.press("End");
    await waitFor(async () => (await formant.getAttribute("aria-valuenow")) === "12", { what: "end" });
    await formant.dblclick();
    await waitFor(async () => (await formant.getAttribute("aria-valuenow")) === "0", { what: "reset" });
    assert.equal(await formant.getAttribute("aria-valuetext"), "0.0 ton");
    await waitFor(async () => (await voice()).overrides.robot?.formant === 0, { what: "the override stored" });

    const low = knob("Alçak kesici");
    await low.focus();
    await page.keyboard.press("Home");
    await waitFor(async () => (await low.getAttribute("aria-valuetext")) === "kapalı", { what: "off" });
    await page.keyboard.press("ArrowUp");
    await waitFor(async () => (await low.getAttribute("aria-valuetext")) === "40 Hz", { what: "minimum" });
    await page.keyboard.press("ArrowDown");
    await waitFor(async () => (await low.getAttribute("aria-valuetext")) === "kapalı", { what: "off again" });
    await waitFor(async () => (await voice()).clean.low_cut_hz === 0, { what: "low cut stored off" });
    await leave();
  });

  test("three edits while the first save is held send two: the first record, then the third", async () => {
    await open();
    await page.locator('.vpad[data-voice="builtin:robot"]').click();
    await waitFor(async () => (await voice()).effect === "builtin:robot", { what: "robot" });
    // Past the echo guard of the pick.
    await page.waitForTimeout(1300);
    const formant = knob("Tını");
    await formant.dblclick();
    await waitFor(async () => (await formant.getAttribute("aria-valuenow")) === "0", { what: "reset" });
    await page.waitForTimeout(300);
    let release;
    hold = { method: "settings.set", seen: false, gate: new Promise((r) => (release = r)) };
    calls = [];
    await formant.focus();
    for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowUp");
    await waitFor(async () => (await formant.getAttribute("aria-valuenow")) === "0.3", { what: "three steps shown" });
    await waitFor(() => hold.seen, { what: "the held save" });
    assert.equal(rpcs("settings.set").length, 1);
    release();
    await waitFor(() => rpcs("settings.set").length === 2, { what: "the second save" });
    await page.waitForTimeout(500);
    hold = null;
    const sent = rpcs("settings.set").map((c) => c.args.params.voice.overrides.robot.formant);
    assert.deepEqual(sent, [0.1, 0.3]);
    await waitFor(async () => Math.abs((await voice()).overrides.robot.formant - 0.3) < 1e-4, { what: "stored" });
    await leave();
  });

  test("the 65th own voice is refused before any request", async () => {
    const settings = await s.rpc("settings.get");
    const custom = Array.from({ length: 64 }, (_, i) => ({
      id: i.toString(16).padStart(12, "0"),
      name: `Ses ${i}`,
      tint: "teal",
      glyph: "star",
      params: {},
    }));
    await s.rpc("settings.set", { ...settings, voice: { ...settings.voice, custom } });
    await page.reload();
    await page.locator(".header").waitFor();
    await open();
    await page.locator('.vgroup[data-group="custom"] .vpad').nth(64).waitFor();
    calls = [];
    await page.locator(".vnew-pad").click();
    await page.locator(".vnew").waitFor();
    await page.locator(".vnew .primary").click();
    await page.getByText("En fazla 64 ses kaydedebilirsin.").waitFor();
    await page.waitForTimeout(300);
    assert.equal(rpcs("settings.set").length, 0);
    await page.keyboard.press("Escape");
    await page.locator(".vnew").waitFor({ state: "detached" });
    await leave();
  });

  test("the check: no signal after 3 s of listening at progress 0 (fixture), and closing ends the analysis", async () => {
    fixtures.set("voice.analyze_status", { state: "listening", progress: 0, level_db: -90 });
    try {
      await open();
      await page.locator(".vcheck-btn").click();
      await page.locator(".vcheck").waitFor();
      calls = [];
      await page.locator(".vcheck .primary").click();
      await waitFor(() => rpcs("voice.analyze").length === 1, { what: "start" });
      assert.deepEqual(rpcs("voice.analyze")[0].args.params, { start: true });
      assert.equal(await page.locator(".vcheck .primary").isDisabled(), true);
      await page.getByText("Ses gelmiyor. Mikrofonun açık ve seçili mi?").waitFor({ timeout: 8000 });
      assert.ok(rpcs("voice.analyze_status").length >= 5, "polled while listening");
      await page.keyboard.press("Escape");
      await page.locator(".vcheck").waitFor({ state: "detached" });
      await waitFor(() => rpcs("voice.analyze").some((c) => c.args.params.start === false), { what: "stop" });
      await leave();
    } finally {
      fixtures.delete("voice.analyze_status");
    }
  });

  test("a model of 3 voices (fixture) moves an effect on voice 4 and the first stale hotkey to voice 2", async () => {
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", {
      ...settings,
      voice: { ...settings.voice, custom: [], effect: "ai:4", hotkeys: { "ai:3": "F7", "ai:4": "F8" } },
    });
    fixtures.set("voice.ai_catalog", {
      present: true,
      available: true,
      bytes: 1,
      voices: [0, 1, 2].map((i) => ({ name: `Y${i}`, gender: i % 2 ? "m" : "f", f0: 150, credit: "", formant: 0 })),
      download: { state: "idle", received: 0, total: 0, error: "" },
    });
    try {
      await page.reload();
      await page.locator(".header").waitFor();
      await open();
      await waitFor(async () => (await voice()).effect === "ai:2", { what: "effect moved" });
      assert.deepEqual((await voice()).hotkeys, { "ai:2": "F7" });
      assert.equal(await page.locator('.vgroup[data-group="ai"] .vpad').count(), 3);
      await leave();
    } finally {
      fixtures.delete("voice.ai_catalog");
    }
  });

  test("a 44.1 kHz microphone (fixture reply) disables the engine, the gate and the check and shows the level gate", async () => {
    fixtures.set("voice.state", {
      status: "preview",
      rate: 44100,
      denoise_available: false,
      ai: "idle",
      cable: false,
      meter: {},
    });
    try {
      await open();
      await page.getByText("Bu mikrofon biçiminde yok (48 kHz gerekir).").waitFor();
      assert.equal(await page.locator(".vgate").isDisabled(), true);
      assert.equal(await page.locator(".vcheck-btn").isDisabled(), true);
      assert.equal(await page.locator(".vclean .segmented button").first().isDisabled(), true);
      await knob("Seviye kapısı").waitFor();
      assert.equal(await knob("Gürültü").count(), 0);
      await leave();
    } finally {
      fixtures.delete("voice.state");
    }
    assert.deepEqual(s.pageErrors, []);
  });
});

// States a Linux core never publishes for this world come from fixture
// replies; the component update runs the stand-in helper that exits 1.
describe("voice changer status line and component update", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;
  let calls = [];
  let state = null;

  before(async () => {
    await s.startCore();
    await s.startUi({ helper: kHelperExits1 });
    page = await s.openPage();
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      // The meter request is answered here too: the core's meter events
      // would otherwise bring its own state word.
      if (state !== null && body.cmd === "rpc" && body.args?.method === "voice.meter") {
        return route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ ok: true, value: { ok: true } }),
        });
      }
      if (state === null || body.cmd !== "rpc" || body.args?.method !== "voice.state") return route.fallback();
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({
          ok: true,
          value: { status: state, rate: 48000, denoise_available: true, ai: "idle", cable: false, meter: {} },
        }),
      });
    });
    await page.locator(".header").waitFor();
  });
  after(() => s.close());

  const open = async () => {
    await page.locator(".side-voice").click();
    await page.locator(".vstatus").waitFor();
  };
  const leave = async () => {
    await page.locator("#side-all").click();
    await page.locator(".voice-screen").waitFor({ state: "detached" });
  };

  test("no component: the Linux text that points to the doctor", async () => {
    state = "no_apo";
    await open();
    await waitFor(async () => (await page.locator(".vstatus").getAttribute("data-status")) === "no_apo", {
      what: "no_apo",
    });
    assert.equal(
      await page.locator(".vstatus").textContent(),
      "Tulmo'nin sanal mikrofonu kurulu değil. Tulmo doktorunda Onar'a bas.",
    );
    assert.match(await page.locator(".vstatus").getAttribute("class"), /fault/);
    await leave();
  });

  test("needs an update: the repair runs install_apo on a capture device; the exit-1 helper's warning has no marker", async () => {
    state = "needs_update";
    await open();
    calls = [];
    await page.locator(".vstatus button").click();
    await page
      .getByText("Kurulum aracı yarıda kesildi (çıkış kodu 0x1). Bir antivirüs durdurmuş olabilir.", { exact: true })
      .waitFor({ timeout: 20_000 });
    const install = calls.find((c) => c.cmd === "install_apo");
    assert.ok(install, "install_apo sent");
    assert.deepEqual(install.args, { deviceId: "mic", consent: true });
    const texts = await page.locator(".notice-text").allTextContents();
    assert.ok(
      texts.every((t) => !t.startsWith("[av] ")),
      texts.join(" | "),
    );
    await waitFor(async () => !(await page.locator(".vstatus button").isDisabled()), { what: "update done" });
    await leave();
    assert.deepEqual(s.pageErrors, []);
  });
});
