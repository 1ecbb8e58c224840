// The settings panel's translator group against a real core: the set-up from
// the scan with the fake maker service (a failure, a cancel, then the whole
// download), the rows of a set-up translator and of the light tier, the
// reading voice, the talk button's hold order, and the recent translations.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Session, waitFor } from "./harness.mjs";
import { translatorWorld } from "./translator_world.mjs";

describe("translator settings", { timeout: 180_000 }, () => {
  const s = new Session();
  let page;
  let world;
  let calls = [];
  // Fixture replies by method, and one method whose first request waits.
  const fixtures = new Map();
  let hold = null;

  before(async () => {
    world = await translatorWorld(s);
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/invoke")) calls.push(JSON.parse(r.postData() ?? "{}"));
    });
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      const key = body.cmd === "rpc" ? body.args?.method : body.cmd;
      if (hold && hold.method === key) await hold.arrive(body.args?.params);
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
  after(async () => {
    await s.close();
    world?.fake.stop();
  });

  const rpcs = (method) => calls.filter((c) => c.cmd === "rpc" && c.args?.method === method);
  const row = (id) => page.locator(`.set-panel [data-row="${id}"]`);
  const rowIds = () =>
    page
      .locator('.set-panel [data-pane="mt"] [data-row]')
      .evaluateAll((els) => els.map((e) => e.getAttribute("data-row")));
  const tr = async () => (await s.rpc("settings.get")).translator;
  const setTr = async (patch) => {
    const settings = await s.rpc("settings.get");
    await s.rpc("settings.set", { ...settings, translator: { ...settings.translator, ...patch } });
  };
  const openGroup = async () => {
    if ((await page.locator(".set-panel").count()) === 0) await page.locator('[data-open="translator"]').click();
    await page.locator('.set-panel [data-pane="mt"]').waitFor();
  };
  const closePanel = async () => {
    await page.keyboard.press("Escape");
    await page.locator(".set-panel").waitFor({ state: "detached" });
  };
  const notices = () => page.locator(".notice .notice-text").allTextContents();

  test("without a tier: scan, a failed download, a cancel, then the whole set-up", async () => {
    await openGroup();
    assert.deepEqual(await rowIds(), ["setup"]);
    assert.equal(
      await row("setup").locator(".hint").textContent(),
      "Önce donanımın taranır; bilgisayarına en uygun kurulum seçilip kendiliğinden iner (ekran kartlı makinede ~2,7 GB). Kurmazsan hiçbir şey inmez.",
    );
    const plan = (await s.rpc("translator.scan")).plan;

    // The model answers 503.
    world.fake.scenarios({ [world.modelPath]: { status: 503 } });
    calls = [];
    await row("setup").getByRole("button", { name: "Tara ve kur" }).click();
    await row("setup").locator(".mt-scan").waitFor();
    await waitFor(async () => (await row("setup").locator(".warn-line").count()) === 1, {
      timeout: 20_000,
      what: "the failure",
    });
    assert.match(await row("setup").locator(".warn-line").textContent(), /^Kurulum tamamlanamadı: .+/);
    assert.deepEqual(
      calls
        .filter(
          (c) => c.cmd === "rpc" && c.args.method.startsWith("translator.") && c.args.method !== "translator.status",
        )
        .map((c) => [c.args.method, c.args.params]),
      [
        ["translator.scan", null],
        ["translator.install", { tier: plan.tier, stt: plan.stt }],
      ],
    );
    assert.match(await row("setup").locator(".mt-verdict").textContent(), /İşlemciyle|Ekran kartıyla|Hafif/);

    // A slow model: the download view, then a cancel.
    world.fake.scenarios({ [world.modelPath]: { pace_ms: 400 } });
    await row("setup").getByRole("button", { name: "Yeniden dene" }).click();
    await row("setup").locator(".mt-download").waitFor({ timeout: 20_000 });
    assert.equal(await row("setup").locator(".mt-dot").count(), 6);
    await waitFor(
      async () =>
        /^Çeviri modeli · %\d+ · \d+ MB \/ \d+ MB$/.test(await row("setup").locator(".mt-line").textContent()),
      { timeout: 20_000, what: "the model's line" },
    );
    assert.deepEqual(
      await row("setup")
        .locator(".mt-dot")
        .evaluateAll((els) => els.map((e) => e.className.replace("mt-dot mt-dot-", ""))),
      ["done", "done", "done", "done", "now", "todo"],
    );
    await row("setup").getByRole("button", { name: "Vazgeç" }).click();
    await waitFor(
      async () =>
        (await row("setup")
          .locator(".warn-line")
          .textContent()
          .catch(() => "")) === "Kurulum durduruldu. Yeniden başlatınca kaldığı yerden sürer.",
      {
        timeout: 20_000,
        what: "the cancel",
      },
    );

    // Then the whole set-up: the core turns the translator on with its tier.
    world.fake.scenarios({});
    await row("setup").getByRole("button", { name: "Yeniden dene" }).click();
    await row("state").waitFor({ timeout: 30_000 });
    assert.equal((await tr()).tier, plan.tier);
    assert.equal(
      await row("state").locator(".chip").textContent(),
      { cpu: "İşlemciyle", gpu: "Ekran kartıyla", lite: "Hafif" }[plan.tier],
    );
    await waitFor(async () => (await row("state").locator(".warn-line").count()) === 0, { what: "the files complete" });
    assert.deepEqual(s.pageErrors, []);
  });

  test("set up: the rows in order, the reading voice, and the light tier's limits", async () => {
    await setTr({ tier: "cpu", output: "clipboard", overlay: false, dictate: true, dictate_fix: true });
    await openGroup();
    await waitFor(async () => (await rowIds()).includes("dictate_try"), { what: "the dictate rows" });
    assert.deepEqual(await rowIds(), [
      "state",
      "enabled",
      "hotkey",
      "hold_mode",
      "source",
      "target",
      "output",
      "overlay",
      "favorites",
      "lang_hotkey",
      "read_hotkey",
      "speed",
      "tier",
      "try",
      "history",
      "dictate",
      "dictate_hotkey",
      "dictate_lang",
      "dictate_target",
      "dictate_fix",
      "dictate_try",
      "smart",
    ]);
    // The core here has no desktop, so its clipboard cannot be read: a warning.
    const warns = await page.locator(".notice-warn").count();
    await row("history").getByRole("button", { name: "Panodakini çevir" }).click();
    await waitFor(async () => (await page.locator(".notice-warn").count()) > warns, {
      what: "the clipboard turn's warning",
    });
    assert.equal(rpcs("translator.read_clipboard").length, 1);
    assert.equal(await row("favorites").locator("button").count(), 27);
    assert.equal(await row("favorites").locator('button[data-lang="en"]').textContent(), "İngilizce");

    // Voice output with one installed voice (a fixture list: a Turkish one).
    fixtures.set("tts.voices", [{ id: "trk/tr", name: "Turkish", lang: "tr" }]);
    await closePanel();
    await setTr({ output: "voice", target: "de" });
    await openGroup();
    await row("voice").waitFor();
    assert.equal(
      await row("voice").locator(".hint").textContent(),
      "Almanca için konuşma sesi kurulu değil (espeak-ng). Kurulana kadar çeviri panoya gider.",
    );
    await row("voice").getByRole("button", { name: "Konuşma sesi ekle" }).click();
    await waitFor(async () => (await notices()).includes("bu sistemde konuşma ayarları sayfası yok"), {
      what: "the refusal",
    });
    assert.equal(
      await page.locator(".notice-warn", { hasText: "bu sistemde konuşma ayarları sayfası yok" }).count(),
      1,
    );
    await setTr({ target: "tr" });
    await waitFor(
      async () => (await row("voice").locator(".dropdown, button").first().textContent()).includes("Turkish"),
      { what: "the matching voice" },
    );
    fixtures.delete("tts.voices");
    for (const output of ["clipboard", "type"]) {
      await setTr({ output });
      await waitFor(async () => !(await rowIds()).includes("voice"), { what: `no voice row for ${output}` });
    }

    // The light tier: English only, no model cards, no clipboard button, no spelling fixes.
    await setTr({ tier: "lite", target: "en" });
    await waitFor(async () => !(await rowIds()).includes("smart"), { what: "the light rows" });
    assert.equal(await row("history").getByRole("button", { name: "Panodakini çevir" }).count(), 0);
    assert.deepEqual(await row("favorites").locator("button").allTextContents(), ["İngilizce"]);
    const fix = row("dictate_fix").getByRole("switch");
    assert.equal(await fix.getAttribute("aria-checked"), "false");
    assert.equal(await fix.isDisabled(), true);
    assert.equal(await row("target").locator(".hint").textContent(), "Hafif kurulum yalnız İngilizceye çevirir.");
    for (const id of ["target", "dictate_target"]) {
      await row(id).locator("button").first().click();
      const options = await page.locator(".dropdown-list [role=option]").allTextContents();
      await page.keyboard.press("Escape");
      assert.deepEqual(
        options.filter((o) => o !== "Konuştuğum dil"),
        ["İngilizce"],
        id,
      );
    }
    await setTr({ tier: "cpu" });
    await closePanel();
  });

  test("speed, tier and a model's download ask the core to install; the settings wait for it", async () => {
    await openGroup();
    fixtures.set("translator.install", null);
    calls = [];
    const before = await tr();
    const pick = async (id, option) => {
      await row(id).locator("button").first().click();
      await page.locator(".dropdown-list [role=option]", { hasText: option }).click();
    };
    await pick("speed", "Hızlı");
    await pick("tier", "Ekran kartıyla");
    await row("smart")
      .locator('[data-model="translate12"]')
      .getByRole("button", { name: /^İndir/ })
      .click();
    await waitFor(() => rpcs("translator.install").length === 3, { what: "three installs" });
    assert.deepEqual(
      rpcs("translator.install").map((c) => c.args.params),
      [
        { tier: "cpu", stt: "fast" },
        { tier: "gpu", stt: before.stt },
        { tier: "cpu", stt: before.stt, model: "translate12" },
      ],
    );
    await waitFor(async () => (await tr()).model === "translate12", { what: "the model stored" });
    const after = await tr();
    assert.equal(after.tier, "cpu");
    assert.equal(after.stt, before.stt);
    assert.equal(after.smart, false);
    await waitFor(
      async () =>
        (await row("smart").locator(".set-text .hint").textContent()) ===
        "Seçtiğin model henüz inmedi; inene kadar hızlı model çevirir.",
      { what: "the missing model's hint" },
    );
    fixtures.delete("translator.install");
    // A ready model is only chosen.
    await row("smart").locator('[data-model="fast"]').click();
    await waitFor(async () => (await tr()).model === "fast", { what: "back to fast" });
    assert.equal(rpcs("translator.install").length, 3);
    await closePanel();
  });

  test("the talk button's release waits for its press; the core's answer shows as the turn", async () => {
    await openGroup();
    const order = [];
    let open;
    const gate = new Promise((r) => (open = r));
    hold = {
      method: "translator.hold",
      arrive: async (params) => {
        order.push(["sent", params.on]);
        if (params.on) {
          await gate;
          order.push(["answered", true]);
        }
      },
    };
    const talk = row("try").getByRole("button", { name: "Basılı tut ve konuş" });
    await talk.dispatchEvent("pointerdown", { pointerId: 1 });
    await talk.dispatchEvent("pointerup", { pointerId: 1 });
    await waitFor(() => order.length === 1, { what: "the press" });
    open();
    await waitFor(() => order.length === 3, { what: "the release" });
    hold = null;
    assert.deepEqual(order, [
      ["sent", true],
      ["answered", true],
      ["sent", false],
    ]);
    assert.deepEqual(
      rpcs("translator.hold").map((c) => c.args.params),
      [
        { on: true, dictate: false },
        { on: false, dictate: false },
      ],
    );
    await row("try").locator(".mt-result-error").waitFor();
    // Let go at once: the core says the hold was too short.
    assert.equal(
      await row("try").locator(".mt-result-error").textContent(),
      "Çok kısaydı — konuşurken tuşu basılı tut.",
    );
  });

  test("a typed sentence, then the history with its copy link", async () => {
    await closePanel();
    await setTr({ source: "tr", target: "en", output: "clipboard" });
    await openGroup();
    await row("history").locator(".mt-hist-empty").waitFor();
    assert.equal(await row("history").locator(".mt-hist-empty").textContent(), "Henüz çeviri yok.");
    writeFileSync(
      path.join(world.llamaDir, "control.json"),
      JSON.stringify({ answers: { "Merhaba nasılsın.": "Hello, how are you?" } }),
    );
    await row("try").locator(".mt-type input").fill("Merhaba nasılsın.");
    await row("try").getByRole("button", { name: "Çevir", exact: true }).click();
    await row("try").locator(".mt-result .mt-text").waitFor({ timeout: 30_000 });
    assert.equal(await row("try").locator(".mt-result .mt-text").textContent(), "Hello, how are you?");
    const item = row("history").locator(".mt-hist-item").first();
    await item.waitFor();
    assert.match(await item.locator(".mt-hist-head").textContent(), /^ÇevirmenTR → EN · \d\d:\d\dKopyala$/);
    assert.equal(await item.locator(".mt-text").textContent(), "Hello, how are you?");
    await item.getByRole("button", { name: "Kopyala" }).click();
    await waitFor(async () => (await s.bridge("/test/clipboard")).json().at(-1) === "Hello, how are you?", {
      what: "the clipboard",
    });
    assert.equal(await item.locator(".link-btn").textContent(), "Kopyalandı");
    await waitFor(async () => (await item.locator(".link-btn").textContent()) === "Kopyala", {
      what: "the label back",
    });
    assert.deepEqual(s.pageErrors, []);
  });

  test("removing asks first, then frees the files and leads back to the set-up", async () => {
    await openGroup();
    await row("state").getByRole("button", { name: "Kaldır" }).click();
    await row("state").getByRole("button", { name: "Vazgeç" }).click();
    await row("state").getByRole("button", { name: "Kaldır" }).click();
    await row("state").getByRole("button", { name: "Evet, kaldır" }).click();
    await waitFor(
      async () => (await notices()).some((n) => /^Sesli çevirmen kaldırıldı \(\d+ MB boşaldı\)\.$/.test(n)),
      { what: "the notice" },
    );
    await waitFor(async () => JSON.stringify(await rowIds()) === '["setup"]', { what: "the set-up row" });
    assert.equal((await tr()).tier, null);
  });
});

describe("the wizard's translator set-up", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;

  before(async () => {
    await s.startCore({ wizardDone: false });
    await s.startUi();
    page = await s.openPage();
    await page.locator(".wz").waitFor();
  });
  after(() => s.close());

  test("the card holds the set-up block; a refused install stays out of the notices", async () => {
    await page.route("**/invoke", async (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.args?.method !== "translator.install") return route.fallback();
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ok: false, error: { code: 3, message: "kurulum başlatılamadı" } }),
      });
    });
    await page.locator('.wz-step[data-step="powers"]').click();
    const card = page.locator('[data-card="translator"]');
    await card.getByRole("button", { name: "Tara ve kur" }).click();
    await card.locator(".mt-scan").waitFor();
    await card.getByRole("button", { name: "Tara ve kur" }).waitFor();
    assert.equal(await page.locator(".notice", { hasText: "kurulum başlatılamadı" }).count(), 0);
    assert.deepEqual(s.pageErrors, []);
  });
});
