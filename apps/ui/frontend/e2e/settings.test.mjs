// The settings panel against a real core: the Linux variant, loudness,
// push-to-talk, search and Escape, refused saves, the weekly switch, the
// graphics switch, the recording source, transcription before set-up and a
// set-up that fails.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { kWindowsAgent, Session, waitFor } from "./harness.mjs";

describe("settings panel", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  const calls = [];

  before(async () => {
    await s.startCore();
    await s.seed();
    await s.startUi();
    page = await s.openPage();
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.locator('[data-open="settings"]').click();
    await page.locator(".set-panel").waitFor();
  });
  after(() => s.close());

  const rpcs = (method) => calls.filter((c) => c.cmd === "rpc" && c.args?.method === method);
  const group = async (g) => {
    await page.locator(`.set-nav[data-group="${g}"]`).click();
    await page.locator(`[data-pane="${g}"]`).waitFor();
  };
  const rowIds = () =>
    page.locator(".set-pane .set-row").evaluateAll((els) => els.map((e) => e.getAttribute("data-row")));
  // A change from outside within 1 s of the page's own save counts as its
  // echo, so it waits that long.
  const change = async (patch) => {
    await page.waitForTimeout(1100);
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, ...patch });
  };
  const dropdown = (row) => page.locator(`[data-row="${row}"] [aria-haspopup=listbox]`).first();
  const choose = async (row, text) => {
    await dropdown(row).click();
    await page.locator(`[data-row="${row}"] [role=option]`, { hasText: text }).first().click();
  };

  test("the Linux mic group, the setup group and the footer", async () => {
    assert.equal(await page.locator(".set-version").textContent(), "Tulmo 0.0.108");
    await group("mic");
    assert.deepEqual(await rowIds(), ["doctor", "voice_mic", "block", "ptt"]);
    await group("setup");
    assert.ok(!(await rowIds()).includes("uninstall"));
    assert.ok((await rowIds()).includes("tour"));
    // Scrolled, the rows pass under the close button's bar, never under the button.
    await page.locator(".set-pane").evaluate((e) => e.scrollTo({ top: e.scrollHeight }));
    const closeBottom = await page.locator(".set-panel .set-close").evaluate((e) => e.getBoundingClientRect().bottom);
    assert.ok(closeBottom <= (await page.locator(".set-pane").evaluate((e) => e.getBoundingClientRect().top)));
    // Safe mode reached from outside: the way back shows.
    await change({ mic_output: "cable" });
    await group("mic");
    await page.locator('[data-row="output"]').waitFor();
    const before = rpcs("settings.set").length;
    await choose("output", "Otomatik kurulum");
    await waitFor(async () => (await s.rpc("settings.get")).mic_output === "apo", { what: "apo stored" });
    await page.locator('[data-row="output"]').waitFor({ state: "detached" });
    assert.equal(rpcs("settings.set").length, before + 1);
  });

  test("one size on every page with a notice up or not; a page scrolls its last row clear of the notice", async () => {
    const groups = await page.locator(".set-nav[data-group]").evaluateAll((els) => els.map((e) => e.dataset.group));
    const boxes = async () => {
      const out = [];
      for (const g of groups) {
        await group(g);
        out.push(await page.locator(".set-panel").boundingBox());
      }
      return out;
    };
    // The doctor's finding in this world (no virtual microphone) comes as a notice.
    await page.locator(".notice").first().waitFor({ timeout: 20_000 });
    const withNotice = await boxes();
    await group("setup");
    await page.locator(".set-pane").evaluate((e) => e.scrollTo({ top: e.scrollHeight }));
    const lastBottom = await page
      .locator(".set-pane .set-row")
      .last()
      .evaluate((e) => e.getBoundingClientRect().bottom);
    const noticeTop = await page.locator(".notices").evaluate((e) => e.getBoundingClientRect().top);
    assert.ok(lastBottom <= noticeTop, `${lastBottom} > ${noticeTop}`);
    while ((await page.locator(".notice-close").count()) > 0) await page.locator(".notice-close").first().click();
    const without = await boxes();
    assert.deepEqual(without, withNotice);
    assert.equal(new Set(without.map((b) => JSON.stringify(b))).size, 1);
  });

  test("loudness presets and the off choice", async () => {
    await group("play");
    const shown = () => page.locator('[data-row="loudness"] [role=radio][aria-checked=true]').textContent();
    for (const [lufs, label] of [
      [-20.5, "Sessiz"],
      [-20, "Dengeli"],
      [-16, "Dengeli"],
      [-10, "Yüksek"],
    ]) {
      await change({ normalize: true, target_lufs: lufs });
      await waitFor(async () => (await shown()) === label, { what: `${lufs} → ${label}` });
    }
    await page.locator('[data-row="loudness"] [role=radio]', { hasText: "Kapalı" }).click();
    await waitFor(async () => (await s.rpc("settings.get")).normalize === false, { what: "normalize off" });
    assert.equal((await s.rpc("settings.get")).target_lufs, -10);
  });

  test("a stored push-to-talk delay outside the choices is added in order", async () => {
    await change({ ptt_delay_ms: 1000 });
    await group("mic");
    await dropdown("ptt").click();
    const labels = await page.locator('[data-row="ptt"] [role=option]').allTextContents();
    assert.deepEqual(labels.slice(4), ["800 ms", "1 sn", "1,2 sn"]);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".set-panel").count(), 1, "Escape in an open list only closes the list");
  });

  test("search folds Turkish capitals, dims the rail without hits, and Escape clears then closes", async () => {
    const box = page.locator(".set-search input");
    const hits = () =>
      page.locator('[data-pane="search"] .set-row').evaluateAll((els) => els.map((e) => e.getAttribute("data-row")));
    await box.fill("mikrofon");
    const small = await hits();
    await box.fill("MİKROFON");
    assert.deepEqual(await hits(), small);
    assert.ok(small.length > 0);
    await box.fill("qqqq");
    assert.equal(await page.locator(".set-nav:not(.set-nav-dim)").count(), 0);
    assert.equal(
      await page.locator('[data-pane="search"] .set-lead').textContent(),
      "Bu sözcükle bir ayar yok. Başka bir sözcük dene: mikrofon, kısayol, yedek…",
    );
    await page.keyboard.press("Escape");
    assert.equal(await box.inputValue(), "");
    assert.equal(await page.locator(".set-panel").count(), 1);
    await page.keyboard.press("Escape");
    await page.locator(".set-scrim").waitFor({ state: "detached" });
    // It opens again at the group last visited.
    await page.locator('[data-open="settings"]').click();
    await page.locator('.set-nav-on[data-group="mic"]').waitFor();
  });

  test("Escape while a hotkey records only cancels the recording; a refused save shows the stored value", async () => {
    await group("keys");
    await page.locator('[data-row="stopall"] .hotkey-capture').click();
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".set-panel").count(), 1);
    await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, hotkey: "Ctrl+K" });
    await page.locator('[data-row="stopall"] .hotkey-capture').click();
    await page.keyboard.press("Control+k");
    // The doctor's own notice may stand beside it in this world.
    const warn = page.locator(".notice-warn", { hasText: /zaten/ }).last();
    await warn.waitFor();
    await waitFor(async () => (await page.locator('[data-row="stopall"] .hotkey-capture').textContent()) === "Yok", {
      what: "stored value back",
    });
  });

  test("turning weekly off deletes the sent plays, ignoring the failure", async () => {
    await change({ discord_weekly: true });
    await group("links");
    const before = calls.length;
    const notices = await page.locator(".notice").count();
    await page.locator('[data-row="weekly"] [role=switch]').click();
    await waitFor(() => calls.slice(before).some((c) => c.args?.method === "cloud.call"), { what: "cloud.call" });
    const sent = calls
      .slice(before)
      .filter((c) => c.cmd === "rpc")
      .map((c) => c.args.method);
    assert.deepEqual(sent.slice(0, 2), ["settings.set", "cloud.call"]);
    assert.deepEqual(calls.slice(before).find((c) => c.args?.method === "cloud.call").args.params, {
      method: "DELETE",
      path: "/v1/cloud/discord/plays",
      body: null,
    });
    await page.waitForTimeout(300);
    assert.equal(await page.locator(".notice").count(), notices);
  });

  test("graphics acceleration: the restart line follows the flips", async () => {
    await group("look");
    const sw = page.locator('[data-row="gpu"] [role=switch]');
    const was = await sw.getAttribute("aria-checked");
    await sw.click();
    await page.locator('[data-row="gpu"] .set-restart').waitFor();
    assert.match(
      await page.locator('[data-row="gpu"] .set-restart').textContent(),
      /Değişiklik yeniden başlatınca geçerli\. Sesler ve kısayollar çalışmaya devam eder\./,
    );
    const flips = calls.filter((c) => c.cmd === "set_gpu_enabled");
    assert.equal(flips.at(-1).args.enabled, was !== "true");
    // The restart would end the bridge this test runs on.
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.cmd === "restart_ui")
        return route.fulfill({
          status: 200,
          contentType: "application/json",
          body: JSON.stringify({ ok: true, value: null }),
        });
      return route.fallback();
    });
    await page.locator('[data-row="gpu"] .set-restart button').click();
    await waitFor(() => calls.some((c) => c.cmd === "restart_ui"), { what: "restart_ui" });
    await page.unroute("**/invoke");
    await sw.click();
    await page.locator('[data-row="gpu"] .set-restart').waitFor({ state: "detached" });
  });

  test("the recording source and its scope", async () => {
    await change({ record_source: "app", record_app: "firefox" });
    await group("record");
    assert.match(await dropdown("source").textContent(), /Hoparlör/);
    await choose("source", "Hoparlör");
    await waitFor(async () => (await s.rpc("settings.get")).record_source === "speaker", { what: "speaker" });
    await choose("source", "Mikrofon");
    await waitFor(async () => (await s.rpc("settings.get")).record_source === "mic", { what: "mic" });
    await page.locator('[data-row="scope"]').waitFor({ state: "detached" });
    const before = rpcs("settings.set").length;
    await choose("source", "Mikrofon");
    await page.waitForTimeout(200);
    assert.equal(rpcs("settings.set").length, before);
    await change({ record_source: "all_except", record_exclude: null });
    const second = page.locator('[data-row="scope"] [aria-haspopup=listbox]').nth(1);
    await second.waitFor();
    assert.equal(await second.textContent(), "Discord");
    await second.click();
    const options = await page.locator('[data-row="scope"] [role=option]').allTextContents();
    assert.deepEqual(options, ["Discordşu an sessiz"]);
    await page.keyboard.press("Escape");
  });

  test("transcription before set-up: the size falls back when the status cannot be read", async () => {
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, transcribe: { ...st.transcribe, enabled: false, quality: "fast" } });
    // The core answers the status now; a fixture reply stands for a failed read.
    const failStatus = async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method !== "transcribe.status") return route.fallback();
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: false, error: { code: -32601, message: "bilinmeyen yöntem: transcribe.status" } }),
      });
    };
    await page.route("**/invoke", failStatus);
    await page.reload();
    await page.locator('[data-open="settings"]').click();
    await page.locator(".set-panel").waitFor();
    await group("stt");
    assert.deepEqual(await rowIds(), ["setup"]);
    assert.match(
      await page.locator('[data-row="setup"] .hint').textContent(),
      /İlk açılışta 181 MB inecek \(bir kez\)\./,
    );
    await page.unroute("**/invoke", failStatus);
  });

  test("transcription whose set-up fails says why and offers to try again", async () => {
    const st = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...st, transcribe: { ...st.transcribe, enabled: false } });
    // On a busy machine the switched-on record can reach the core late, and
    // the page's first status answer can come after the failure's event: the
    // start must still follow the record, and the older answer must not
    // cover the failure.
    const slow = async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method === "settings.set") {
        await new Promise((r) => setTimeout(r, 500));
        return route.fallback();
      }
      if (body.args?.method !== "transcribe.status") return route.fallback();
      const answer = await route.fetch();
      await new Promise((r) => setTimeout(r, 2500));
      return route.fulfill({ response: answer });
    };
    await page.route("**/invoke", slow);
    await page.reload();
    await page.locator('[data-open="settings"]').click();
    await group("stt");
    await page.locator('[data-row="setup"] button').click();
    // This build has no maker service to download the engine from.
    const line = page.locator('[data-row="status"] .warn-line');
    await line.waitFor();
    assert.match(
      await line.textContent(),
      /^Yazıya dökme çalışmadı: üreticinin web hizmeti bu derlemede yapılandırılmamış/,
    );
    const again = page.locator('[data-row="status"] button', { hasText: "Yeniden dene" });
    const before = rpcs("transcribe.start").length;
    await again.click();
    await waitFor(async () => rpcs("transcribe.start").length === before + 1, { what: "a new start" });
    // A status answer may still be held back: let it go before the route ends.
    await page.unrouteAll({ behavior: "wait" });
    const off = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...off, transcribe: { ...off.transcribe, enabled: false } });
  });

  test("the texts switch with the language", async () => {
    await s.rpc("ui.set", { key: "ui.lang", value: "en" });
    await page.reload();
    await page.locator('[data-open="settings"]').click();
    await group("look");
    assert.equal(await page.locator(".set-head h2").textContent(), "Look");
    assert.equal(await page.locator('[data-row="ontop"] strong').textContent(), "Always on top");
    await s.rpc("ui.set", { key: "ui.lang", value: "tr" });
  });
});

describe("settings panel, Windows variant and monitors", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;
  before(async () => {
    await s.startCore();
    await s.startUi();
    page = await s.openPage("", { userAgent: kWindowsAgent });
    await page.locator('[data-open="settings"]').click();
    await page.locator(".set-panel").waitFor();
  });
  after(() => s.close());

  test("voice boost shows the nearest step; the mic group keeps output and boost", async () => {
    await page.locator('.set-nav[data-group="mic"]').click();
    const shown = () => page.locator('[data-row="boost"] [role=radio][aria-checked=true]').textContent();
    for (const [db, label] of [
      [12, "+10 dB"],
      [22.5, "+20 dB"],
    ]) {
      await page.waitForTimeout(1100);
      const st = await s.rpc("settings.get");
      await s.rpc("settings.set", { ...st, voice_boost_db: db });
      await waitFor(async () => (await shown()) === label, { what: `${db} → ${label}` });
    }
    await page.locator('[data-row="output"]').waitFor();
  });

  test("the screen row comes with a second monitor and a focus", async () => {
    await page.locator('.set-nav[data-group="keys"]').click();
    await page.locator('[data-pane="keys"]').waitFor();
    assert.equal(await page.locator('[data-row="overlay_screen"]').count(), 0);
    await s.bridge("/test/monitors", {
      method: "POST",
      body: [
        { name: "A", x: 0, y: 0, width: 1920, height: 1080, primary: true },
        { name: "B", x: 1920, y: 0, width: 2560, height: 1440, primary: false },
      ],
    });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.locator('[data-row="overlay_screen"]').waitFor();
  });
});
