// The doctor panel and the microphone route doctor on a private PulseAudio
// with the real tulmo-helper: real checks read back with pactl, real fixes,
// the monitor's history, a recording program named "Discord" (parecord with
// its process property), and the frame's notice when a sound did not reach
// the microphone. The page runs on Playwright's clock; every /invoke is
// logged with the page's time, so polls and waits are counted in that time.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { binDir, Session, waitFor } from "./harness.mjs";
import { PulseWorld } from "./pulse.mjs";
import { logInvokesAndTimers, settle } from "./page_clock.mjs";

const kRealMic = "tulmo_test_mic";
const kVirtualMic = "tulmo_mic";

async function world({ install, env = {} }) {
  const pulse = await PulseWorld.start();
  const s = new Session();
  delete s.env.TULMO_AUDIO_VIRTUAL_CONFIG;
  Object.assign(
    s.env,
    pulse.env(),
    { TULMO_AUDIO_BACKEND: "pulse", TULMO_HELPER_DATA: path.join(s.root, "helper-state") },
    env,
  );
  if (install)
    execFileSync(path.join(binDir, "tulmo-helper"), ["install", "--device", "default", "--consent"], {
      env: s.env,
      timeout: 20_000,
    });
  await s.startCore();
  if (install)
    await waitFor(async () => (await s.rpc("status")).mic === "live", { what: "the route live", timeout: 15_000 });
  await s.startUi();
  return { pulse, s };
}

// A page on the paused clock, past the frame's first check.
async function clockPage(s) {
  const page = await s.openPage();
  await page.clock.install();
  await page.addInitScript(logInvokesAndTimers);
  await page.reload();
  await page.locator(".header").waitFor();
  // A measurement on record: the panel does not start one when it opens.
  await page.evaluate(() =>
    localStorage.setItem(
      "tulmo.perfLast",
      JSON.stringify({ stats: { fps: 60, p50: 16.7, p95: 17, jank: 0, frames: 150 }, at: Date.now() }),
    ),
  );
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
  await page.clock.runFor(5000);
  return page;
}

// A recording program the audio layer names "Discord", on `source`.
async function discordOn(pulse, source) {
  const rec = spawn(
    "parecord",
    [
      `--device=${source}`,
      "--property=application.process.binary=Discord",
      "--property=application.name=Discord",
      "/dev/null",
    ],
    {
      env: { ...process.env, HOME: pulse.dir, PULSE_SERVER: pulse.server },
      stdio: "ignore",
    },
  );
  await waitFor(() => pulse.pactl("list", "source-outputs").includes('application.process.binary = "Discord"'), {
    what: "Discord recording",
  });
  return {
    stop: async () => {
      if (rec.exitCode === null) {
        rec.kill("SIGTERM");
        await once(rec, "exit");
      }
    },
  };
}

function pageTools(page) {
  const invokes = (name) => page.evaluate((n) => window.__invokes.filter((c) => c.name === n), name);
  // The page's time moves on in small steps until `cond` holds.
  const advanceUntil = async (cond, what, limitMs = 20_000, step = 50) => {
    for (let spent = 0; spent <= limitMs; spent += step) {
      if (await cond()) return;
      await page.clock.runFor(step);
    }
    throw new Error(`clock ran out waiting for ${what}`);
  };
  const close = async () => {
    if ((await page.locator(".doc-panel").count()) === 0) return;
    await page.locator(".doc-close").click();
    await page.locator(".doc-panel").waitFor({ state: "detached" });
  };
  // A panel left open by a failed test is closed first.
  const open = async () => {
    await close();
    await page.locator('[data-open="doctor"]').click();
    await page.locator(".doc-panel").waitFor();
    // The first scan needs no timer: it is answered with the clock still.
    await page.locator('.doc-vitals:not([data-verdict="scan"])').waitFor();
  };
  const rescan = async () => {
    const n = (await invokes("health.check")).length;
    await page.locator('[data-act="rescan"]').click();
    await advanceUntil(
      async () =>
        (await invokes("health.check")).length > n && !(await page.locator('[data-act="rescan"]').isDisabled()),
      "the rescan",
    );
  };
  const unfold = async (group) => {
    const head = page.locator(`.doc-group[data-group="${group}"] > .doc-group-head`);
    if ((await head.getAttribute("aria-expanded")) !== "true") await head.click();
  };
  return { invokes, advanceUntil, open, close, rescan, unfold };
}

describe("doctor on PulseAudio, after an install", { timeout: 240_000 }, () => {
  let pulse;
  let s;
  let page;
  let tools;

  before(async () => {
    ({ pulse, s } = await world({ install: true }));
    page = await clockPage(s);
    tools = pageTools(page);
  });
  after(async () => {
    await s?.close();
    await pulse?.stop();
  });

  const muted = () => /Mute: yes/.test(pulse.pactl("get-source-mute", kRealMic));

  test("a healthy world: every check clean, the scan's age, the 15 s polls, one refresh after closing", async () => {
    const { invokes, advanceUntil, open, close } = tools;
    const n = (await s.rpc("health.check")).checks.length;
    await open();
    const opened = (await invokes("health.check")).at(-1).sent;
    assert.equal(await page.locator(".doc-verdict").textContent(), "Her şey yolunda");
    assert.equal(
      await page.locator(".doc-body").textContent(),
      `${n} kontrolün hepsi temiz. Tulmo arka planda 30 saniyede bir bakmaya devam ediyor.`,
    );
    await page.clock.runFor(3000);
    await waitFor(async () => (await page.locator(".doc-last").textContent()) === "Son ölçüm 3 sn önce", {
      what: "the age after 3 s",
    });
    // Each poll answered before the next is due: one asked during another is dropped.
    const polled = (at) => async () =>
      (await invokes("health.check")).some((c) => c.sent === opened + at && c.answered !== null);
    await advanceUntil(polled(15_000), "the poll at 15 s");
    await advanceUntil(polled(30_000), "the poll at 30 s");
    const times = (await invokes("health.check")).filter((c) => c.sent >= opened).map((c) => c.sent - opened);
    assert.deepEqual(times, [0, 15_000, 30_000]);

    // A held reply: another rescan sends nothing.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route("**/invoke", async (route) => {
      if (JSON.parse(route.request().postData() ?? "{}").args?.method === "health.check") await held;
      return route.fallback();
    });
    const before = (await invokes("health.check")).length;
    await page.locator('[data-act="rescan"]').click();
    await waitFor(() => page.locator('[data-act="rescan"]').isDisabled(), { what: "scanning" });
    await page.locator('[data-act="rescan"]').click({ force: true });
    await page.clock.runFor(1000);
    assert.equal((await invokes("health.check")).length, before + 1);
    release();
    await page.unroute("**/invoke");
    await waitFor(async () => !(await page.locator('[data-act="rescan"]').isDisabled()), { what: "the scan done" });

    const closed = (await invokes("health.check")).length;
    await close();
    await advanceUntil(async () => (await invokes("health.check")).length === closed + 1, "the frame's refresh");
    await page.clock.runFor(45_000);
    assert.equal((await invokes("health.check")).length, closed + 1, "nothing more once closed");
  });

  test("a muted microphone comes first in its unfolded group, and its fix unmutes it", async () => {
    const { invokes, advanceUntil, open, close } = tools;
    pulse.pactl("set-source-mute", kRealMic, "1");
    await open();
    const group = page.locator('.doc-group[data-group="mic"]');
    assert.equal(await group.locator("> .doc-group-head").getAttribute("aria-expanded"), "true");
    assert.equal(await group.locator(".doc-row").first().getAttribute("data-check"), "mic_muted");
    const fix = group.locator('[data-check="mic_muted"] [data-act="fix"]');
    assert.match(await fix.getAttribute("class"), /\bprimary\b/);
    await fix.click();
    await advanceUntil(
      async () => (await page.locator('[data-check="mic_muted"]').getAttribute("data-fix-state")) === "fixed",
      "fixed",
    );
    assert.deepEqual(
      (await invokes("health.fix")).map((c) => c.params),
      [{ action: "mic_unmute" }],
    );
    assert.equal(muted(), false);
    assert.equal(await page.locator('[data-check="mic_muted"] .doc-badge').textContent(), "Düzeldi");
    await close();
  });

  test("two problems: fix-all sends both fixes, then one check, and says so", async () => {
    const { invokes, open, close } = tools;
    pulse.pactl("set-source-mute", kRealMic, "1");
    pulse.pactl("set-source-volume", kRealMic, "50%");
    await open();
    const all = page.locator('[data-act="fix-all"]');
    assert.equal(await all.textContent(), "2 sorunu düzelt");
    const fixes = (await invokes("health.fix")).length;
    await all.click();
    await page.locator(".notice", { hasText: "Tulmo doktoru sorunları düzeltti." }).waitFor({ timeout: 10_000 });
    const sent = (await invokes("health.fix")).slice(fixes);
    assert.deepEqual(sent.map((c) => c.params.action).sort(), ["mic_level", "mic_unmute"]);
    await page.clock.runFor(1000);
    const names = await page.evaluate(() => window.__invokes.map((c) => c.name));
    assert.deepEqual(
      names.slice(names.lastIndexOf("health.fix") + 1).filter((n) => n.startsWith("health.")),
      ["health.check"],
    );
    assert.equal(muted(), false);
    assert.match(pulse.pactl("get-source-volume", kRealMic), /100%/);
    for (const id of ["mic_muted", "mic_level"])
      assert.equal(await page.locator(`[data-check="${id}"]`).getAttribute("data-fix-state"), "fixed");
    await close();
  });

  test("sounds for the speaker only are information: all good, shown unfolded, never in fix-all", async () => {
    const { open, close, rescan } = tools;
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, target: "speaker" });
    try {
      await open();
      assert.equal(await page.locator(".doc-verdict").textContent(), "Her şey yolunda");
      assert.equal(
        await page.locator('.doc-group[data-group="output"] > .doc-group-head').getAttribute("aria-expanded"),
        "true",
      );
      assert.equal(
        await page.locator('[data-check="target"] .doc-row-title').textContent(),
        "Sesler yalnız sana çalıyor",
      );
      assert.equal(await page.locator('[data-act="fix-all"]').count(), 0);
      pulse.pactl("set-source-mute", kRealMic, "1");
      await rescan();
      assert.equal(await page.locator('[data-act="fix-all"]').textContent(), "Düzelt");
      assert.equal(await page.locator('[data-check="target"] [data-act="fix"]').count(), 1);
      await close();
    } finally {
      pulse.pactl("set-source-mute", kRealMic, "0");
      await s.rpc("settings.set", { ...(await s.rpc("settings.get")), target: settings.target });
    }
  });

  test("route doctor, Discord on Tulmo Mikrofon: three ok lamps, the listener, and the test sound with its diagnosis 700 ms later", async () => {
    const { invokes, advanceUntil, open, close, unfold } = tools;
    const discord = await discordOn(pulse, kVirtualMic);
    try {
      await open();
      await unfold("mic");
      await page.locator('[data-check="mic_route"] .doc-route-toggle').click();
      await advanceUntil(
        async () =>
          (await page.locator('.route-doc[data-verdict="ok"] [data-line="doc.check.listener"]').count()) > 0 &&
          (await page.locator('[data-line="doc.check.listener"] .route-line-value').textContent()).includes("Discord"),
        "the ok verdict with Discord",
      );
      assert.equal(await page.locator(".route-line .lamp-ok").count(), 3);
      assert.equal(
        await page.locator('[data-line="doc.check.listener"] .route-line-value').textContent(),
        "Discord → Tulmo Mikrofon",
      );
      assert.equal(
        await page.locator(".route-body").textContent(),
        "Sesler Tulmo Mikrofon mikrofonuna karışıyor, Discord duyuyor.",
      );
      const timers = await page.evaluate(() => window.__timers.length);
      await page.locator('[data-route-act="test"]').click();
      await waitFor(() => page.evaluate((n) => window.__timers.slice(n).some((t) => t.ms === 700), timers), {
        what: "the wait after the test sound",
      });
      const played = (await invokes("play_file")).at(-1).answered;
      const asked = async () => (await invokes("devices.diagnose")).filter((c) => c.sent > played);
      await page.clock.runFor(699);
      assert.deepEqual(await asked(), [], "not before 700 ms");
      await page.clock.runFor(1);
      await waitFor(async () => (await asked()).length > 0, { what: "the diagnosis after the test" });
      assert.equal((await asked())[0].sent - played, 700);
    } finally {
      await close();
      await discord.stop();
    }
  });

  test("route doctor, Discord on the real microphone: wrong device, the Linux advice, a repair that leaves it wrong, and the report", async () => {
    const { invokes, advanceUntil, open, close, unfold } = tools;
    const discord = await discordOn(pulse, kRealMic);
    try {
      await open();
      await unfold("mic");
      await page.locator('[data-check="mic_route"] .doc-route-toggle').click();
      await advanceUntil(
        async () => (await page.locator('.route-doc[data-verdict="wrong_device"]').count()) > 0,
        "wrong_device",
      );
      assert.equal(await page.locator(".route-title").textContent(), "Discord başka mikrofonu dinliyor");
      assert.equal(
        await page.locator(".route-body").textContent(),
        "Tulmo Tulmo Mikrofon mikrofonunda; ama Discord, Test Mikrofon mikrofonunu kullanıyor. Discord içinde giriş aygıtı olarak Tulmo Mikrofon seç.",
      );
      const real = (await s.rpc("devices.diagnose")).devices.find((d) => d.name === "Test Mikrofon");
      await page.locator('[data-route-act="install"]').click();
      await waitFor(async () => (await invokes("install_apo")).at(-1)?.answered != null, {
        what: "the helper's repair",
        timeout: 30_000,
      });
      const repaired = (await invokes("install_apo")).at(-1);
      assert.deepEqual(repaired.params, { deviceId: real.id, consent: true });
      await advanceUntil(
        async () =>
          (await page
            .locator(".route-note")
            .textContent()
            .catch(() => "")) === "Bu yol işe yaramadı. Aşağıdaki diğer yolu dene.",
        "the still-bad note",
      );
      const forced = (await invokes("devices.diagnose")).filter((c) => c.sent >= repaired.answered + 1800);
      assert.ok(forced.length > 0, "asked again after 1800 ms");
      assert.equal(await page.locator(".route-doc").getAttribute("data-verdict"), "wrong_device");
      assert.equal((await s.rpc("status")).mic, "live", "the repair left the route live");
      // The core's own report of the problem goes to the clipboard.
      await page.locator(".route-report").click();
      await page.locator(".route-report", { hasText: "Rapor panoya kopyalandı" }).waitFor({ timeout: 10_000 });
      assert.match((await s.bridge("/test/clipboard").then((r) => r.json())).at(-1), /^Tulmo sorun raporu — /);
    } finally {
      await close();
      await discord.stop();
    }
  });

  test("in the wizard's test step the route doctor shows without its test button", async () => {
    const discord = await discordOn(pulse, kVirtualMic);
    try {
      await s.rpc("ui.set", { key: "ui.wizard_done", value: false });
      await page.reload();
      await page.locator(".wz").waitFor();
      await page.locator('.wz-step[data-step="test"]').click();
      await tools.advanceUntil(
        async () => (await page.locator('[data-step-body="test"] .route-doc[data-verdict="ok"]').count()) > 0,
        "the route doctor",
      );
      assert.equal(await page.locator('[data-step-body="test"] [data-route-act="test"]').count(), 0);
    } finally {
      await discord.stop();
      await s.rpc("ui.set", { key: "ui.wizard_done", value: true });
    }
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("doctor on PulseAudio, with the monitor's passes 300 ms apart", { timeout: 120_000 }, () => {
  let pulse;
  let s;

  before(
    async () =>
      ({ pulse, s } = await world({
        install: true,
        env: { TULMO_TEST_HEALTH_FIRST_MS: "0", TULMO_TEST_HEALTH_EVERY_MS: "300" },
      })),
  );
  after(async () => {
    await s?.close();
    await pulse?.stop();
  });

  test("the monitor's reports: one notice per new set of problems, the header lamp, then the history's appeared and resolved lines", async () => {
    const page = await clockPage(s);
    const { open } = pageTools(page);
    const seen = async (kind) => (await s.rpc("health.history")).some((e) => e.id === "mic_muted" && e.kind === kind);
    const prefix = "Tulmo doktoru bir sorun buldu: ";
    // Every such notice the page ever shows, however long it stays.
    await page.evaluate((t) => {
      window.__posted = [];
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes)
            if (n instanceof HTMLElement && n.matches(".notice") && n.textContent.includes(t))
              window.__posted.push(n.textContent);
      }).observe(document.body, { childList: true, subtree: true });
    }, prefix);
    const posted = () => page.evaluate(() => window.__posted.length);
    const lamp = () => page.locator('[data-open="doctor"]').getAttribute("data-lamp");
    // The problems of the last report the monitor sent.
    const problems = () =>
      page.evaluate(() => {
        const r = window.__tulmoTest
          .events()
          .filter((e) => e.type === "health")
          .at(-1)?.report;
        return (r?.checks ?? [])
          .filter((c) => c.level === "warn" || c.level === "error")
          .map((c) => c.id)
          .sort()
          .join(",");
      });
    assert.equal(await lamp(), "");
    await page.evaluate(() => window.__tulmoTest.record());
    pulse.pactl("set-source-mute", kRealMic, "1");
    await page
      .locator(".notice", { hasText: `${prefix}Mikrofon sistemde sessize alınmış` })
      .waitFor({ timeout: 10_000 });
    assert.equal(await lamp(), "error");
    // Another set posts again; back to the first set, nothing.
    pulse.pactl("set-source-volume", kRealMic, "50%");
    await waitFor(async () => (await problems()) === "mic_level,mic_muted", {
      what: "both problems reported",
      timeout: 10_000,
    });
    await waitFor(async () => (await posted()) === 2, { what: "the second notice" });
    pulse.pactl("set-source-volume", kRealMic, "100%");
    await waitFor(async () => (await problems()) === "mic_muted", { what: "the first set again", timeout: 10_000 });
    await settle(page);
    assert.equal(await posted(), 2, (await page.evaluate(() => window.__posted)).join(" | "));
    await waitFor(() => seen("appeared"), { what: "the monitor saw the mute", timeout: 10_000 });
    pulse.pactl("set-source-mute", kRealMic, "0");
    await waitFor(() => seen("resolved"), { what: "the monitor saw the unmute", timeout: 10_000 });
    await waitFor(async () => (await lamp()) === "", { what: "the lamp out" });
    await open();
    await page.locator(".doc-history .doc-group-head").click();
    await page.locator('.doc-ev[data-kind="resolved"]').first().waitFor();
    const lines = await page.locator(".doc-ev").evaluateAll((els) => els.map((e) => e.textContent));
    const resolved = lines.findIndex((l) => /^\d\d:\d\ddüzeldiMikrofon sistemde sessize alınmış$/.test(l));
    const appeared = lines.findIndex((l) => /^\d\d:\d\dçıktıMikrofon sistemde sessize alınmış$/.test(l));
    assert.ok(resolved >= 0 && appeared > resolved, lines.join(" | "));
    assert.deepEqual(s.pageErrors, []);
  });
});

describe("doctor on PulseAudio, without the virtual microphone", { timeout: 120_000 }, () => {
  let pulse;
  let s;

  before(async () => ({ pulse, s } = await world({ install: false })));
  after(async () => {
    await s?.close();
    await pulse?.stop();
  });

  test("a sound for the microphone that cannot get there is noticed 1.5 s later, once in the run", async () => {
    const page = await clockPage(s);
    const { invokes } = pageTools(page);
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, target: "mic" });
    const { Işık: sound } = await s.seed();
    const text = "Ses mikrofona gitmedi: sanal mikrofon kurulu değil. Düzeltmek için tıkla.";
    // Every notice with that text the page ever shows, however long it stays.
    await page.evaluate((t) => {
      window.__posted = 0;
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes) if (n instanceof HTMLElement && n.textContent.includes(t)) ++window.__posted;
      }).observe(document.body, { childList: true, subtree: true });
    }, text);
    const play = async () => {
      await page.evaluate(() => window.__tulmoTest.record());
      await s.rpc("play", { id: sound.id });
      await waitFor(() => page.evaluate(() => window.__tulmoTest.events().some((e) => e.type === "voice_started")), {
        what: "voice_started",
      });
      const at = await page.evaluate(() => Date.now());
      await s.rpc("stop_all");
      return at;
    };
    const started = await play();
    await page.clock.runFor(1499);
    assert.deepEqual(
      (await invokes("devices.diagnose")).filter((c) => c.sent >= started),
      [],
    );
    await page.clock.runFor(1);
    await page.locator(".notice", { hasText: text }).waitFor();
    assert.equal((await invokes("devices.diagnose")).filter((c) => c.sent >= started)[0].sent - started, 1500);
    // Posted once, it is not asked again in this run, even past the 45 s.
    await page.clock.runFor(46_000);
    const again = await play();
    await page.clock.runFor(2000);
    assert.deepEqual(
      (await invokes("devices.diagnose")).filter((c) => c.sent >= again),
      [],
    );
    assert.equal(await page.evaluate(() => window.__posted), 1);
    assert.deepEqual(s.pageErrors, []);
  });

  test("the voice changer's status line points to the doctor's repair", async () => {
    const page = s.page;
    await page.locator(".side-voice").click();
    const line = page.locator(".vstatus");
    await waitFor(async () => (await line.getAttribute("data-status")) === "no_apo", { what: "no_apo" });
    assert.equal(await line.textContent(), "Tulmo'nin sanal mikrofonu kurulu değil. Tulmo doktorunda Onar'a bas.");
  });
});
