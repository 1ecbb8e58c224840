// The doctor panel against a real core on the virtual backend: the verdict
// and its count, polling without overlaps, the fixes through fixture reports
// (install fixes and refusals a Linux core never offers), history, the
// report footer, and the frame's lamp and notice.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";

const check = (id, group, level, extra = {}) => ({
  id,
  group,
  level,
  variant: "x",
  vars: {},
  fix: null,
  alt: null,
  ...extra,
});
const report = (checks) => ({
  checks,
  problems: checks.filter((c) => c.level === "warn" || c.level === "error").length,
  worst: ["ok", "info", "warn", "error"][
    Math.max(...checks.map((c) => ["ok", "info", "warn", "error"].indexOf(c.level)))
  ],
});

describe("doctor panel", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  let calls = [];
  // Replies by method for the fixture cases; null lets the core answer.
  const fixtures = new Map();

  before(async () => {
    await s.startCore();
    await s.rpc("ui.set", { key: "ui.prefs", value: { perf: "high", tourSeen: 4, perfNoticed: true } });
    await s.startUi();
    page = await s.openPage();
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      const key = body.cmd === "rpc" ? body.args?.method : body.cmd;
      const f = fixtures.get(key);
      if (f === undefined) return route.fallback();
      const reply = typeof f === "function" ? f(body) : f;
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
    });
    await page.locator(".list, .empty, .header").first().waitFor();
    // The frame's own first check, 4 s after its start, is out of the way
    // before any test counts the checks it causes.
    await waitFor(() => calls.some((c) => c.cmd === "rpc" && c.args?.method === "health.check"), {
      timeout: 15_000,
      what: "the frame's first check",
    });
    // A stored measurement: the smoothness test does not measure by itself here.
    await page.evaluate(() =>
      localStorage.setItem(
        "tulmo.perfLast",
        JSON.stringify({ stats: { fps: 60, p50: 16.7, p95: 17, jank: 0, frames: 150 }, at: Date.now() }),
      ),
    );
  });
  after(() => s.close());

  const rpcs = (method) => calls.filter((c) => c.cmd === "rpc" && c.args?.method === method);
  const open = async () => {
    calls = [];
    await page.locator('[data-open="doctor"]').click();
    await page.locator(".doc-panel").waitFor();
    await page.locator('.doc-vitals:not([data-verdict="scan"])').waitFor();
  };
  const close = async () => {
    await page.locator(".doc-close").click();
    await page.locator(".doc-panel").waitFor({ state: "detached" });
  };

  test("the core's own report: verdict, count, last scan, no overlapping scans, one refresh after closing", async () => {
    const core = await s.rpc("health.check");
    await open();
    const verdict = await page.locator(".doc-verdict").textContent();
    if (core.problems === 0) {
      assert.equal(verdict, "Her şey yolunda");
      assert.equal(
        await page.locator(".doc-body").textContent(),
        `${core.checks.length} kontrolün hepsi temiz. Tulmo arka planda 30 saniyede bir bakmaya devam ediyor.`,
      );
    } else {
      assert.match(verdict, core.problems === 1 ? /^Bir sorun var$/ : new RegExp(`^${core.problems} sorun var$`));
    }
    assert.equal((await page.locator(".doc-row").count()) > 0, true);
    await page.waitForTimeout(2100);
    assert.match(await page.locator(".doc-last").textContent(), /^Son ölçüm [23] sn önce$/);
    // A held reply: another rescan sends nothing.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method === "health.check") await held;
      return route.fallback();
    });
    const before = rpcs("health.check").length;
    await page.locator('[data-act="rescan"]').click();
    await waitFor(async () => await page.locator('[data-act="rescan"]').isDisabled(), { what: "scanning" });
    await page
      .locator('[data-act="rescan"]')
      .click({ force: true })
      .catch(() => {});
    await page.waitForTimeout(200);
    assert.equal(rpcs("health.check").length, before + 1);
    release();
    await page.unroute("**/invoke");
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      const key = body.cmd === "rpc" ? body.args?.method : body.cmd;
      const f = fixtures.get(key);
      if (f === undefined) return route.fallback();
      const reply = typeof f === "function" ? f(body) : f;
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
    });
    await waitFor(async () => !(await page.locator('[data-act="rescan"]').isDisabled()), { what: "scan done" });
    calls = [];
    await close();
    await waitFor(() => rpcs("health.check").length === 1, { what: "the frame's refresh" });
    await page.waitForTimeout(300);
    assert.equal(rpcs("health.check").length, 1);
  });

  test("fixture report: groups, info only, fix-all candidates, labels, missing titles, refusals", async () => {
    let fixed = false;
    const first = report([
      check("mic_muted", "mic", "warn", { variant: "muted", fix: { kind: "core", action: "mic_unmute" } }),
      check("target", "output", "info", { variant: "speaker_only", fix: { kind: "core", action: "target_both" } }),
      check("apo", "connection", "error", { variant: "not_installed", fix: { kind: "install_apo", device: "m1" } }),
      check("mic_route", "connection", "warn", {
        variant: "not_installed",
        fix: { kind: "install_apo", device: "m2" },
      }),
      check("nosuch", "system", "warn", { variant: "q", fix: { kind: "open", uri: "ms-settings:sound" } }),
      check("disk", "system", "ok", { variant: "ok", vars: { gb: 12 } }),
    ]);
    const second = report([
      check("mic_muted", "mic", "ok", { variant: "ok" }),
      check("target", "output", "info", { variant: "speaker_only", fix: { kind: "core", action: "target_both" } }),
      check("apo", "connection", "info", { variant: "not_installed" }),
      check("disk", "system", "ok", { variant: "ok", vars: { gb: 12 } }),
    ]);
    fixtures.set("health.check", () => ({ ok: true, value: fixed ? second : first }));
    fixtures.set("health.fix", () => ({ ok: true, value: second }));
    fixtures.set("install_apo", () => ((fixed = true), { ok: true, value: null }));
    await open();
    assert.deepEqual(
      await page.locator(".doc-group").evaluateAll((els) => els.map((e) => e.getAttribute("data-group"))),
      ["connection", "mic", "system", "output"],
    );
    // The info-only group is unfolded with its detail; the title of an unknown key is its id.
    assert.equal(
      await page.locator('[data-check="target"] .doc-row-title').textContent(),
      "Sesler yalnız sana çalıyor",
    );
    assert.equal(await page.locator('[data-check="nosuch"] .doc-row-title').textContent(), "nosuch");
    assert.equal(await page.locator('[data-check="apo"] .doc-row-title').textContent(), "Sanal mikrofon kurulu değil");
    assert.equal(await page.locator('[data-check="apo"] [data-act="fix"]').textContent(), "Onar");
    assert.equal(await page.locator('[data-check="nosuch"] [data-act="fix"]').textContent(), "Ayarları aç");
    assert.equal(await page.locator('[data-check="target"] [data-act="fix"]').count(), 1);
    // mic_unmute and the first install: two; target_both and the second install are not taken.
    assert.equal(await page.locator('[data-act="fix-all"]').textContent(), "2 sorunu düzelt");
    calls = [];
    await page.locator('[data-act="fix-all"]').click();
    await page.locator('[data-check="mic_muted"][data-fix-state="fixed"]').waitFor({ timeout: 8000 });
    assert.deepEqual(
      rpcs("health.fix").map((c) => c.args.params),
      [{ action: "mic_unmute" }],
    );
    assert.deepEqual(
      calls.filter((c) => c.cmd === "install_apo").map((c) => c.args),
      [{ deviceId: "m1", consent: true }],
    );
    // apo is left at info: fix-all counts that as not fixed.
    assert.equal(await page.locator('[data-check="apo"]').getAttribute("data-fix-state"), "still");
    assert.equal(await page.locator(".notice", { hasText: "Tulmo doktoru sorunları düzeltti." }).count(), 1);
    await close();
    // A refusal of the shell shows in the error line.
    fixed = false;
    await open();
    fixtures.set("open_fix_page", { ok: false, error: "bu adres bu sistemde açılamaz" });
    await page.locator('[data-check="nosuch"] [data-act="fix"]').click();
    await page.locator(".doc-error", { hasText: "bu adres bu sistemde açılamaz" }).waitFor();
    await close();
    for (const m of ["health.check", "health.fix", "install_apo", "open_fix_page"]) fixtures.delete(m);
  });

  test("history, and the send footer's failure until the report service exists", async () => {
    fixtures.set("health.history", {
      ok: true,
      value: [
        {
          at_ms: new Date(2026, 0, 2, 9, 5).getTime(),
          kind: "resolved",
          id: "mic_muted",
          variant: "muted",
          level: "warn",
        },
        {
          at_ms: new Date(2026, 0, 2, 8, 7).getTime(),
          kind: "appeared",
          id: "mic_muted",
          variant: "muted",
          level: "warn",
        },
      ],
    });
    await open();
    await page.locator(".doc-history .doc-group-head").click();
    await page.locator(".doc-ev").first().waitFor();
    assert.deepEqual(await page.locator(".doc-ev").evaluateAll((els) => els.map((e) => e.textContent)), [
      "09:05düzeldiMikrofon sistemde sessize alınmış",
      "08:07çıktıMikrofon sistemde sessize alınmış",
    ]);
    fixtures.set("support.send", { ok: true, value: { id: "R-1" } });
    await page.locator('[data-act="send"]').click();
    assert.equal(await page.locator(".doc-foot strong").textContent(), "Gönderildi · kod R-1");
    fixtures.delete("support.send");
    fixtures.delete("health.history");
    await close();
    // Without the fixture, the real core answers; whatever it says shows as a failure or a code.
    await open();
    await page.locator('[data-act="send"]').click();
    await waitFor(
      async () =>
        (await page.locator(".doc-foot-text").textContent()).match(/^(Gönderilemedi: .+|Gönderildi · kod .+)/),
      { what: "the send result" },
    );
    // Escape closes it.
    await page.keyboard.press("Escape");
    await page.locator(".doc-panel").waitFor({ state: "detached" });
  });

  test("route doctor: verdicts, actions, polling, joins, the fix attempt and the report link", async () => {
    const devices = [
      { id: "vm", name: "Tulmo Mikrofon", apo: true, apps: [] },
      { id: "real", name: "Test Mikrofon", apo: false, apps: ["Discord.exe"], bluetooth: true },
    ];
    const wrong = {
      verdict: {
        kind: "wrong_device",
        device: "real",
        device_name: "Test Mikrofon",
        installed_name: "Tulmo Mikrofon",
        apps: ["Discord.exe"],
      },
      devices,
      mic_state: "idle",
    };
    const btLoading = {
      verdict: {
        kind: "not_loading",
        device: "real",
        device_name: "Test Mikrofon",
        apps: ["Discord"],
        bluetooth: true,
      },
      devices,
      mic_state: "idle",
    };
    let diag = wrong;
    let hold = null;
    fixtures.set("health.check", {
      ok: true,
      value: report([
        check("mic_route", "connection", "warn", {
          variant: "wrong_device",
          vars: { apps: "Discord", device: "Test Mikrofon", installed: "Tulmo Mikrofon" },
        }),
      ]),
    });
    fixtures.set("install_apo", { ok: true, value: null });
    fixtures.set("support.report", { ok: true, value: { text: "Tulmo sorun raporu — deneme" } });
    await page.unroute("**/invoke");
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      const key = body.cmd === "rpc" ? body.args?.method : body.cmd;
      if (key === "devices.diagnose") {
        if (hold) await hold;
        return route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ ok: true, value: diag }),
        });
      }
      const f = fixtures.get(key);
      if (f === undefined) return route.fallback();
      const reply = typeof f === "function" ? f(body) : f;
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
    });
    await open();
    await page.locator('[data-check="mic_route"] .doc-route-toggle').click();
    await page.locator('.route-doc[data-verdict="wrong_device"]').waitFor();
    assert.equal(await page.locator(".route-title").textContent(), "Discord başka mikrofonu dinliyor");
    assert.equal(
      await page.locator(".route-body").textContent(),
      "Tulmo Tulmo Mikrofon mikrofonunda; ama Discord, Test Mikrofon mikrofonunu kullanıyor. Discord içinde giriş aygıtı olarak Tulmo Mikrofon seç.",
    );
    assert.equal(
      await page.locator('[data-line="doc.check.listener"] .route-line-value').textContent(),
      "Discord → Test Mikrofon",
    );
    // Polls every 2500 ms; a focus asks at once; a request during a running one joins it.
    const n0 = rpcs("devices.diagnose").length;
    await page.waitForTimeout(2700);
    assert.ok(rpcs("devices.diagnose").length >= n0 + 1);
    let release;
    hold = new Promise((r) => (release = r));
    const n1 = rpcs("devices.diagnose").length;
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.waitForTimeout(200);
    assert.equal(rpcs("devices.diagnose").length, n1 + 1);
    release();
    hold = null;
    // The fix installs on the listened device; still wrong after 1800 ms.
    calls = [];
    await page.locator('[data-route-act="install"]').click();
    await page.locator(".route-note", { hasText: "Tulmo sanal mikrofonu yeniden kuruyor" }).waitFor();
    await page
      .locator(".route-note", { hasText: "Bu yol işe yaramadı. Aşağıdaki diğer yolu dene." })
      .waitFor({ timeout: 5000 });
    assert.deepEqual(
      calls.filter((c) => c.cmd === "install_apo").map((c) => c.args),
      [{ deviceId: "real", consent: true }],
    );
    assert.equal(await page.locator('[data-route-act="safe"]').getAttribute("class"), "");
    // Bluetooth with not_loading: safe mode is the primary button.
    diag = btLoading;
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.locator('.route-doc[data-verdict="not_loading"]').waitFor();
    assert.equal(await page.locator('[data-route-act="safe"]').getAttribute("class"), "primary");
    assert.equal(await page.locator('[data-route-act="install"]').getAttribute("class"), "");
    await page.locator(".route-report").click();
    await page.locator(".route-report", { hasText: "Rapor panoya kopyalandı" }).waitFor();
    assert.equal((await s.bridge("/test/clipboard").then((r) => r.json())).at(-1), "Tulmo sorun raporu — deneme");
    // Hidden, it stops asking.
    await page.locator('[data-check="mic_route"] .doc-route-toggle').click();
    const n2 = rpcs("devices.diagnose").length;
    await page.waitForTimeout(2700);
    assert.equal(rpcs("devices.diagnose").length, n2);
    await close();
    for (const m of ["health.check", "install_apo", "support.report"]) fixtures.delete(m);
  });

  test("the frame: one notice per set of problems, and the header lamp", async () => {
    const bad = report([
      check("mic_muted", "mic", "warn", { variant: "muted", fix: { kind: "core", action: "mic_unmute" } }),
      check("missing", "library", "error", { variant: "some", vars: { n: 2 } }),
    ]);
    fixtures.set("health.check", { ok: true, value: bad });
    calls = [];
    await page.reload();
    await page
      .locator(".notice", { hasText: "Tulmo doktoru bir sorun buldu: Mikrofon sistemde sessize alınmış" })
      .waitFor({ timeout: 8000 });
    assert.equal(await page.locator('[data-open="doctor"]').getAttribute("data-lamp"), "warn");
    await page.locator(".notice button", { hasText: "Doktoru aç" }).click();
    await page.locator(".doc-panel").waitFor();
    await close();
    await page.waitForTimeout(500);
    assert.equal((await page.locator(".notice", { hasText: "Tulmo doktoru bir sorun buldu" }).count()) <= 1, true);
    fixtures.delete("health.check");
    assert.deepEqual(s.pageErrors, []);
  });
});
