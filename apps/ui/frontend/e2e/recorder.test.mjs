// The recorder from the library's header against a real core on the virtual
// audio backend: the source chosen in the dialog is what the core records,
// the level and the time move while it runs, a recording saved while the
// list is narrowed to a category and a search lands in that category and
// shows, picked; a recording another program started shows and can be
// thrown away; the last seconds of the look-back buffer become a sound;
// a refused save shows the core's words. Once per language.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, waitFor } from "./harness.mjs";

const kTexts = {
  tr: {
    open: "Kayıt",
    recording: "Kaydediliyor",
    source: "Ne kaydedilsin",
    mic: "Mikrofon",
    speaker: "Hoparlör",
    scope: "Hangi uygulamalar",
    oneApp: "Yalnız bir uygulama",
    allBut: "Biri dışında hepsi",
    everything: "Hepsi",
    which: "Uygulama",
    start: "Kaydı başlat",
    save: "Durdur ve ekle",
    discard: "Kaydı at",
    close: "Kapat",
    saved: (n) => `“${n}” kitaplığa eklendi`,
    into: (n) => `“${n}” kategorisine eklenir`,
    grab: (n) => `Son ${n} saniyeyi kaydet`,
    grabOff: "Son saniyeleri kaydetmek için Ayarlar'da geriye dönük kaydı aç.",
  },
  en: {
    open: "Record",
    recording: "Recording",
    source: "What to record",
    mic: "Microphone",
    speaker: "Speaker",
    scope: "Which apps",
    oneApp: "Only one app",
    allBut: "All but one",
    everything: "All of them",
    which: "App",
    start: "Start recording",
    save: "Stop and add",
    discard: "Discard",
    close: "Close",
    saved: (n) => `“${n}” added to the library`,
    into: (n) => `Goes into “${n}”`,
    grab: (n) => `Save the last ${n} seconds`,
    grabOff: "To save the last seconds, turn on the look-back recording in Settings.",
  },
};

for (const [lang, L] of Object.entries(kTexts)) {
  describe(`recorder (${lang})`, { timeout: 120_000 }, () => {
    const s = new Session();
    let page;
    let category;

    before(async () => {
      // A game playing a tone: the one application the recorder can take.
      const config = path.join(s.root, "audio.json");
      writeFileSync(
        config,
        JSON.stringify({
          ...JSON.parse(readFileSync(config, "utf8")),
          sessions: [{ device: "spk", pid: 4242, exe: "Oyun.exe", state: "active", tone_hz: 440, amplitude: 0.25 }],
          processes: [{ pid: 4242, ppid: 1, exe: "Oyun.exe" }],
        }),
      );
      page = await s.openSeededLibrary({
        lang,
        afterSeed: async () => {
          category = await s.rpc("categories.create", { name: "Kayıtlar" });
          await s.rpc("sounds.update", { id: s.sounds["Kapı"].id, category_id: category.id });
        },
      });
    });
    after(() => s.close());

    const dialog = () => page.locator(".dialog.recorder");
    const button = (name) => dialog().getByRole("button", { name, exact: true });
    const settings = () => s.rpc("settings.get");
    const setSettings = async (patch) => s.rpc("settings.set", { ...(await settings()), ...patch });
    const openRecorder = async () => {
      await page.locator("[data-open=recorder]").click();
      await dialog().waitFor();
    };
    const choose = async (dropdown, label) => {
      await dialog().getByRole("button", { name: dropdown, exact: true }).click();
      await dialog()
        .locator(".dropdown-list [role=option]")
        .filter({ has: page.locator("span", { hasText: new RegExp(`^${label}$`) }) })
        .click();
    };

    test("a recording saved while the list shows a category and a search lands there and shows", async () => {
      await page
        .locator(".sidebar [role=option]")
        .filter({ has: page.locator(".side-label", { hasText: /^Kayıtlar$/ }) })
        .click();
      await page.locator(".search").fill("kapı");
      await waitFor(async () => (await rows(page)).length === 1, { what: "the one filtered row" });

      await openRecorder();
      await choose(L.source, L.mic);
      assert.equal(await dialog().getByText(L.into("Kayıtlar"), { exact: true }).count(), 1);
      await button(L.start).click();
      await waitFor(async () => (await dialog().getAttribute("data-recording")) === "true", { what: "recording" });
      // The dialog's choice reached the core before the start.
      assert.equal((await settings()).record_source, "mic");
      assert.equal((await s.rpc("record.state")).source, "mic");
      // The time moves with the core's events; the header shows it too.
      await waitFor(async () => Number(await dialog().locator(".rec-time").getAttribute("data-ms")) >= 600, {
        what: "elapsed time",
      });
      assert.match((await page.locator("[data-open=recorder]").textContent()) ?? "", /^0:0\d$/);
      assert.match(
        (await page.locator("[data-open=recorder]").getAttribute("aria-label")) ?? "",
        new RegExp(`^${L.recording} 0:0\\d$`),
      );
      const level = Number(await dialog().getByRole("meter").getAttribute("aria-valuenow"));
      assert.ok(level >= 0 && level <= 100, String(level));

      await dialog().locator("input[name=name]").fill("Deneme kaydı");
      await button(L.save).click();
      await dialog().waitFor({ state: "detached" });
      await page.getByText(L.saved("Deneme kaydı"), { exact: true }).waitFor();
      // The search gave way, the category stayed, and the new row is picked.
      await waitFor(async () => (await rows(page)).some((r) => r.name === "Deneme kaydı"), { what: "the new row" });
      assert.equal(await page.locator(".search").inputValue(), "");
      assert.deepEqual((await rows(page)).map((r) => r.name).sort(), ["Deneme kaydı", "Kapı"]);
      await waitFor(async () => (await rowByName(page, "Deneme kaydı").getAttribute("aria-selected")) === "true", {
        what: "the new row picked",
      });
      const saved = (await s.rpc("sounds.list")).find((x) => x.name === "Deneme kaydı");
      assert.equal(saved.origin, "record");
      assert.equal(saved.category_id, category.id);
      assert.ok(saved.duration_ms >= 500, String(saved.duration_ms));
      assert.equal((await s.rpc("record.state")).recording, false);
      assert.equal(await page.locator("[data-open=recorder]").getAttribute("aria-label"), L.open);
      assert.equal(await page.locator("[data-open=recorder]").textContent(), "");
    });

    test("one application playing now is recorded alone, its level live", async () => {
      await openRecorder();
      await choose(L.source, L.speaker);
      await choose(L.scope, L.oneApp);
      // The playing program comes from the core's list, named without ".exe".
      await choose(L.which, "Oyun");
      await waitFor(async () => (await settings()).record_app === "Oyun.exe", { what: "the app chosen" });
      assert.equal(await dialog().getByRole("button", { name: L.which, exact: true }).textContent(), "Oyun");
      assert.equal((await settings()).record_source, "app");
      await button(L.start).click();
      await waitFor(async () => (await dialog().getAttribute("data-recording")) === "true", { what: "recording" });
      assert.equal((await s.rpc("record.state")).source, "app");
      // The tone's peak is a quarter of full scale.
      await waitFor(async () => Number(await dialog().getByRole("meter").getAttribute("aria-valuenow")) >= 20, {
        what: "the live level",
      });
      await waitFor(async () => Number(await dialog().locator(".rec-time").getAttribute("data-ms")) >= 600, {
        what: "elapsed time",
      });
      const known = new Set((await s.rpc("sounds.list")).map((x) => x.id));
      await button(L.save).click();
      await dialog().waitFor({ state: "detached" });
      const made = await waitFor(async () => (await s.rpc("sounds.list")).find((x) => !known.has(x.id)), {
        what: "the app's recording",
      });
      assert.equal(made.origin, "record");
      assert.ok(made.duration_ms >= 500, String(made.duration_ms));
    });

    test("everything but one application is what the core records, and a discard keeps nothing", async () => {
      const count = (await s.rpc("sounds.list")).length;
      await openRecorder();
      await choose(L.scope, L.allBut);
      await choose(L.which, "Oyun");
      await waitFor(
        async () => {
          const st = await settings();
          return st.record_source === "all_except" && st.record_exclude === "Oyun.exe";
        },
        { what: "all but the game" },
      );
      await button(L.start).click();
      await waitFor(async () => (await dialog().getAttribute("data-recording")) === "true", { what: "recording" });
      const state = await s.rpc("record.state");
      assert.equal(state.source, "all_except");
      assert.equal(state.device_id, "Oyun.exe");
      await button(L.discard).click();
      await waitFor(async () => (await dialog().getAttribute("data-recording")) === "false", { what: "idle" });
      assert.equal((await s.rpc("sounds.list")).length, count);
      await choose(L.scope, L.everything);
      await button(L.close).click();
      await dialog().waitFor({ state: "detached" });
    });

    test("a recording another program started shows and is thrown away", async () => {
      await setSettings({ record_source: "speaker" });
      await s.rpc("record.start");
      await waitFor(async () => /^0:\d\d$/.test((await page.locator("[data-open=recorder]").textContent()) ?? ""), {
        what: "the header's clock",
      });
      await openRecorder();
      assert.equal(await dialog().getAttribute("data-recording"), "true");
      // The source cannot change under a running recording.
      assert.equal(await dialog().getByRole("button", { name: L.source, exact: true }).isDisabled(), true);
      const before = (await s.rpc("sounds.list")).length;
      await button(L.discard).click();
      await waitFor(async () => (await dialog().getAttribute("data-recording")) === "false", { what: "idle" });
      assert.equal((await s.rpc("record.state")).recording, false);
      assert.equal((await s.rpc("sounds.list")).length, before);
      await button(L.close).click();
      await dialog().waitFor({ state: "detached" });
    });

    test("the last seconds of the look-back buffer become a sound", async () => {
      await setSettings({ capture_buffer_secs: 0 });
      await openRecorder();
      await dialog().getByText(L.grabOff, { exact: true }).waitFor();
      await page.keyboard.press("Escape");
      await dialog().waitFor({ state: "detached" });

      await setSettings({ capture_buffer_secs: 15 });
      await waitFor(async () => (await s.rpc("record.state")).buffered_ms >= 1000, { what: "a filled buffer" });
      await openRecorder();
      const known = new Set((await s.rpc("sounds.list")).map((x) => x.id));
      await button(L.grab(15)).click();
      await dialog().waitFor({ state: "detached" });
      const grabbed = await waitFor(async () => (await s.rpc("sounds.list")).find((x) => !known.has(x.id)), {
        what: "the grabbed sound",
      });
      assert.equal(grabbed.origin, "record");
      assert.ok(grabbed.duration_ms >= 900 && grabbed.duration_ms <= 15_500, String(grabbed.duration_ms));
      assert.equal(grabbed.category_id, category.id);
      await waitFor(async () => (await rows(page)).some((r) => r.name === grabbed.name), { what: "its row" });
      await setSettings({ capture_buffer_secs: 0 });
    });

    test("a refused save shows the core's words and the state the core is in", async () => {
      // Every name the recorder would try for "Dolu" is taken.
      const folder = path.join(s.root, "data", "recordings");
      mkdirSync(folder, { recursive: true });
      for (let i = 0; i < 1000; ++i) writeFileSync(path.join(folder, i === 0 ? "Dolu.wav" : `Dolu (${i}).wav`), "");
      const count = (await s.rpc("sounds.list")).length;
      await openRecorder();
      await button(L.start).click();
      await waitFor(async () => (await dialog().getAttribute("data-recording")) === "true", { what: "recording" });
      await dialog().locator("input[name=name]").fill("Dolu");
      await button(L.save).click();
      assert.equal(await dialog().locator(".rec-refused").textContent(), "aynı adda çok fazla kayıt var");
      // The recording goes on after the refusal, to be saved under another name.
      assert.equal((await s.rpc("record.state")).recording, true);
      assert.equal(await dialog().getAttribute("data-recording"), "true");
      assert.equal((await s.rpc("sounds.list")).length, count);
      await dialog().locator("input[name=name]").fill("Başka");
      await button(L.save).click();
      await dialog().waitFor({ state: "detached" });
      const list = await s.rpc("sounds.list");
      assert.equal(list.length, count + 1);
      assert.ok(list.some((x) => x.name === "Başka"));
      assert.deepEqual(s.pageErrors, []);
    });
  });
}
