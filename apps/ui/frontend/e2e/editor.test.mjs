// The sound editor against a real core, once per language: opened from a
// row's menu and from the details dialog, the waveform drawn and drawn again
// at a new width, trims, effects with undo and redo, a new sound, layers
// with their gain and mute, the export, and the core's refusals shown as it
// words them (an edit while a backup merge runs, a sound edited elsewhere,
// an undo after the session closed, a layer already in the library, the
// export's sign-in guard). The core's own texts are Turkish in
// both languages.

import assert from "node:assert/strict";
import { existsSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, sox, waitFor } from "./harness.mjs";

const shots = process.env.TULMO_SHOTS_DIR;
async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `editor-${name}.png`) });
}

const kTexts = {
  tr: {
    edit: "Düzenle…",
    details: "Ayrıntılar…",
    title: (n) => `“${n}” düzenleniyor`,
    start: "Başlangıç (sn)",
    end: "Bitiş (sn)",
    keep: "Seçimi tut",
    cut: "Seçimi kes",
    apply: "Efektleri uygula",
    undo: "Geri al",
    redo: "Yinele",
    undone: "Geri alındı",
    redone: "Yinelendi",
    gain: "Ses (dB)",
    mode: "Kaydetme",
    newSound: "Yeni ses",
    newName: "Yeni sesin adı",
    added: (n) => `“${n}” eklendi`,
    mute: "Sessiz",
    layerGain: (n) => `Katman ${n} sesi (dB)`,
    layerExport: "Ayrı ses yap",
    export: "Farklı dışa aktar…",
    format: "Biçim",
    written: (p) => `Yazıldı: ${p}`,
    close: "Kapat",
  },
  en: {
    edit: "Edit…",
    details: "Details…",
    title: (n) => `Editing “${n}”`,
    start: "Start (s)",
    end: "End (s)",
    keep: "Keep selection",
    cut: "Cut selection",
    apply: "Apply effects",
    undo: "Undo",
    redo: "Redo",
    undone: "Undone",
    redone: "Redone",
    gain: "Gain (dB)",
    mode: "Save",
    newSound: "New sound",
    newName: "New sound's name",
    added: (n) => `“${n}” added`,
    mute: "Mute",
    layerGain: (n) => `Layer ${n} gain (dB)`,
    layerExport: "Make a sound of it",
    export: "Export as…",
    format: "Format",
    written: (p) => `Written: ${p}`,
    close: "Close",
  },
};

for (const [lang, L] of Object.entries(kTexts)) {
  describe(`sound editor (${lang})`, { timeout: 180_000 }, () => {
    const s = new Session();
    let page;
    let zil;

    before(async () => {
      // Signed in for English, so the export runs; Turkish meets its guard.
      if (lang === "en") {
        writeFileSync(
          `${s.env.TULMO_DATA_DIR}/cloud.json`,
          JSON.stringify({ token: "tok", expires_at: 4000000000, user: { id: "u1", name: "Ada", username: "ada" } }),
          { mode: 0o600 },
        );
      }
      await s.startCore();
      zil = (await s.rpc("sounds.import", { paths: [sox(s.file("Zil.wav"), 3, 440)] })).added[0];
      await s.rpc("ui.set", { key: "ui.lang", value: lang });
      await s.startUi();
      page = await s.openPage();
      await rowByName(page, "Zil").waitFor();
    });
    after(() => s.close());

    const soundNamed = async (name) => (await s.rpc("sounds.list")).find((x) => x.name === name);
    // The loudest of the sound's peaks, as the core reads its file now.
    const loudest = async (id) => Math.max(...(await s.rpc("sounds.peaks", { id, buckets: 20 })).peaks);
    const openEditor = async (name) => {
      await rowByName(page, name).locator(".menu-btn").click();
      await page.getByRole("menuitem", { name: L.edit }).click();
      const dialog = page.getByRole("dialog", { name: L.title(name) });
      await dialog.locator("canvas.wave[data-peaks]").first().waitFor();
      return dialog;
    };
    const refusal = (dialog) => dialog.getByRole("alert");
    const select = async (dialog, from, to) => {
      await dialog.getByRole("spinbutton", { name: L.start }).fill(String(from));
      await dialog.getByRole("spinbutton", { name: L.end }).fill(String(to));
    };
    const closeEditor = async (dialog) => {
      await dialog.getByRole("button", { name: L.close, exact: true }).click();
      await dialog.waitFor({ state: "detached" });
    };

    test("opens from the row's menu and draws the peaks again at a new width", async () => {
      const dialog = await openEditor("Zil");
      const wave = dialog.locator("canvas.wave").first();
      const drawn = async () => Number(await wave.getAttribute("data-drawn-width"));
      await waitFor(async () => (await drawn()) > 0, { what: "the waveform drawn" });
      const wide = await drawn();
      await page.setViewportSize({ width: 760, height: 700 });
      await waitFor(async () => (await drawn()) > 0 && (await drawn()) < wide, { what: "drawn again narrower" });
      assert.equal(await drawn(), await wave.evaluate((c) => c.clientWidth));
      await page.setViewportSize({ width: 1100, height: 700 });
      await waitFor(async () => (await drawn()) === wide, { what: "drawn again at the first width" });
      // A drag over the waveform, right to left, selects the stretch under it.
      const box = await wave.boundingBox();
      await page.mouse.move(box.x + box.width * 0.75, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 4 });
      await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2, { steps: 4 });
      await page.mouse.up();
      const secs = async (name) => Number(await dialog.getByRole("spinbutton", { name }).inputValue());
      assert.ok(Math.abs((await secs(L.start)) - 0.75) <= 0.1, String(await secs(L.start)));
      assert.ok(Math.abs((await secs(L.end)) - 2.25) <= 0.1, String(await secs(L.end)));
      await closeEditor(dialog);
      // The details dialog opens it too.
      await rowByName(page, "Zil").locator(".menu-btn").click();
      await page.getByRole("menuitem", { name: L.details }).click();
      await page.getByRole("button", { name: L.edit }).click();
      await closeEditor(page.getByRole("dialog", { name: L.title("Zil") }));
    });

    test("a kept selection and a cut one trim the sound", async () => {
      const dialog = await openEditor("Zil");
      await select(dialog, 0.5, 2.5);
      await shot(page, `selection-${lang}`);
      await dialog.getByRole("button", { name: L.keep }).click();
      await waitFor(async () => Math.abs((await soundNamed("Zil")).duration_ms - 2000) < 30, { what: "2 s kept" });
      await select(dialog, 0, 0.5);
      await dialog.getByRole("button", { name: L.cut }).click();
      await waitFor(async () => Math.abs((await soundNamed("Zil")).duration_ms - 1500) < 30, { what: "0.5 s cut" });
      // Trims make no undo step.
      assert.equal(await dialog.getByRole("button", { name: L.undo }).isDisabled(), true);
      await closeEditor(dialog);
    });

    test("effects apply, and undo and redo move between the two files", async () => {
      const before = await loudest(zil.id);
      const dialog = await openEditor("Zil");
      const undo = dialog.getByRole("button", { name: L.undo });
      const redo = dialog.getByRole("button", { name: L.redo });
      await dialog.getByRole("slider", { name: L.gain }).fill("-12");
      await dialog.getByRole("button", { name: L.apply }).click();
      await waitFor(async () => !(await undo.isDisabled()), { what: "undo offered" });
      assert.equal(await redo.isDisabled(), true);
      const quieter = await loudest(zil.id);
      assert.ok(quieter < before * 0.4, `${quieter} against ${before}`);
      await undo.click();
      await page.getByText(L.undone, { exact: true }).waitFor();
      assert.ok(Math.abs((await loudest(zil.id)) - before) < 0.02);
      assert.equal(await undo.isDisabled(), true);
      await redo.click();
      await page.getByText(L.redone, { exact: true }).waitFor();
      assert.ok(Math.abs((await loudest(zil.id)) - quieter) < 0.02);
      await closeEditor(dialog);
    });

    test("an edit while a backup merge runs is refused as the core says it", async () => {
      const dialog = await openEditor("Zil");
      await s.rpc("test.busy", { name: "yedekten ekleme" });
      try {
        await dialog.getByRole("slider", { name: L.gain }).fill("-3");
        await dialog.getByRole("button", { name: L.apply }).click();
        await refusal(dialog)
          .filter({ hasText: /^yedekten ekleme sürüyor — bitince yeniden dene$/ })
          .waitFor();
        await shot(page, `refused-${lang}`);
        await select(dialog, 0, 1);
        await dialog.getByRole("button", { name: L.keep }).click();
        await refusal(dialog)
          .filter({ hasText: /^yedekten ekleme sürüyor — bitince yeniden dene$/ })
          .waitFor();
      } finally {
        await s.rpc("test.busy", { name: null });
      }
      // Once it ends the same edit goes through and the refusal goes away.
      await dialog.getByRole("button", { name: L.apply }).click();
      await waitFor(async () => !(await dialog.getByRole("button", { name: L.undo }).isDisabled()), {
        what: "the edit after the merge",
      });
      assert.equal(await refusal(dialog).count(), 0);
      await closeEditor(dialog);
    });

    test("an edit of a sound edited elsewhere is refused as the core says it", async () => {
      const dialog = await openEditor("Zil");
      // Another window (or the overlay) is in the middle of an edit of it.
      await s.rpc("test.hold_edit", { id: zil.id });
      try {
        await dialog.getByRole("slider", { name: L.gain }).fill("-3");
        await dialog.getByRole("button", { name: L.apply }).click();
        await refusal(dialog)
          .filter({ hasText: /^bu seste bir düzenleme sürüyor — bir saniye sonra yeniden dene$/ })
          .waitFor();
      } finally {
        await s.rpc("test.hold_edit", { id: zil.id, release: true });
      }
      assert.equal(await dialog.getByRole("button", { name: L.undo }).isDisabled(), true);
      await closeEditor(dialog);
    });

    test("undo after the session closed is refused as the core says it", async () => {
      const dialog = await openEditor("Zil");
      const undo = dialog.getByRole("button", { name: L.undo });
      await dialog.getByRole("slider", { name: L.gain }).fill("-3");
      await dialog.getByRole("button", { name: L.apply }).click();
      await waitFor(async () => !(await undo.isDisabled()), { what: "undo offered" });
      // Another window closes its editor of the same sound: the session ends.
      assert.deepEqual(await s.rpc("sounds.edit_end", { id: zil.id }), { ok: true });
      await undo.click();
      await refusal(dialog)
        .filter({ hasText: /^geri alınacak adım yok$/ })
        .waitFor();
      assert.equal(await undo.isDisabled(), true);
      await closeEditor(dialog);
      // Opened again, there is nothing to undo from the start.
      const again = await openEditor("Zil");
      assert.equal(await again.getByRole("button", { name: L.undo }).isDisabled(), true);
      await closeEditor(again);
    });

    test("effects saved as a new sound leave this one as it was", async () => {
      const was = await soundNamed("Zil");
      const dialog = await openEditor("Zil");
      await dialog.getByRole("combobox", { name: L.mode }).selectOption({ label: L.newSound });
      await dialog.getByRole("textbox", { name: L.newName }).fill("Zil ince");
      await dialog.getByRole("slider", { name: L.gain }).fill("-6");
      await dialog.getByRole("button", { name: L.apply }).click();
      await page.getByText(L.added("Zil ince"), { exact: true }).waitFor();
      await closeEditor(dialog);
      await rowByName(page, "Zil ince").waitFor();
      assert.equal((await soundNamed("Zil")).path, was.path);
      assert.equal((await rows(page)).length, 2);
    });

    test("a recording's layers: envelopes, gain, mute and a layer of its own", async () => {
      const settings = await s.rpc("settings.get");
      await s.rpc("settings.set", { ...settings, record_source: "both" });
      // Something on both tracks: a sound playing and the microphone hearing a tone.
      await s.rpc("test.capture_wav", { device: "mic", path: sox(s.file("Ses.wav"), 2, 300) });
      await s.rpc("record.start");
      await s.rpc("play", { id: zil.id });
      await waitFor(async () => (await s.rpc("record.state")).elapsed_ms >= 600, { what: "some recording" });
      const rec = await s.rpc("record.save", { name: "Kayıt" });
      assert.equal(rec.layers, 2);
      await rowByName(page, "Kayıt").waitFor();
      const dialog = await openEditor("Kayıt");
      const layerRows = dialog.locator(".layer-row");
      await waitFor(async () => (await layerRows.count()) === 2, { what: "two layers" });
      await waitFor(async () => (await dialog.locator(".layer-row canvas[data-peaks]").count()) === 2, {
        what: "both envelopes",
      });
      await shot(page, `layers-${lang}`);
      await layerRows.nth(1).getByRole("checkbox", { name: L.mute }).check();
      await waitFor(async () => (await s.rpc("sounds.layers", { id: rec.id }))[1].muted === true, {
        what: "layer 2 muted",
      });
      const gain = layerRows.nth(0).getByRole("slider", { name: L.layerGain(1) });
      await gain.fill("-6");
      await gain.blur();
      await waitFor(async () => (await s.rpc("sounds.layers", { id: rec.id }))[0].gain_db === -6, {
        what: "layer 1 at -6 dB",
      });
      const exportLayer = layerRows.nth(0).getByRole("button", { name: L.layerExport });
      await exportLayer.click();
      await dialog.getByText(L.added("Kayıt (kulaklık)"), { exact: true }).waitFor();
      await rowByName(page, "Kayıt (kulaklık)").waitFor();
      // Once more: the core refuses a second copy and says which sound holds it.
      await exportLayer.click();
      await refusal(dialog)
        .filter({ hasText: /^bu katman zaten kütüphanede: “Kayıt \(kulaklık\)”$/ })
        .waitFor();
      assert.equal((await s.rpc("sounds.list")).length, 4);
      await closeEditor(dialog);
    });

    test("a sound trashed while its editor is open closes it and ends the session", async () => {
      // The undo snapshots the session keeps, wherever the core's temporary folder is.
      const snapshots = () =>
        readdirSync(s.env.TMPDIR, { recursive: true }).filter((f) => String(f).split(path.sep).includes("tulmo-undo"));
      const snapshotFiles = () =>
        snapshots().filter((f) => statSync(path.join(s.env.TMPDIR, String(f))).isFile()).length;
      const dialog = await openEditor("Zil ince");
      await dialog.getByRole("slider", { name: L.gain }).fill("-3");
      await dialog.getByRole("button", { name: L.apply }).click();
      await waitFor(async () => !(await dialog.getByRole("button", { name: L.undo }).isDisabled()), {
        what: "undo offered",
      });
      assert.ok(snapshotFiles() > 0);
      await s.rpc("sounds.remove", { id: (await soundNamed("Zil ince")).id });
      await dialog.waitFor({ state: "detached" });
      await waitFor(() => snapshotFiles() === 0, { what: "the session's snapshots deleted" });
    });

    test("export as another format asks where, then runs the conversion", async () => {
      const dest = s.file(`Zil-${lang}.flac`);
      const dialog = await openEditor("Zil");
      await dialog.getByRole("combobox", { name: L.format }).selectOption("flac");
      // The lossless formats take no bit rate.
      assert.equal(await dialog.locator("select[name=export-kbps]").count(), 0);
      await s.bridge("/test/dialog", { method: "POST", body: { paths: [dest] } });
      await dialog.getByRole("button", { name: L.export }).click();
      const asked = (await s.bridge("/test/dialogs")).json().filter((d) => d.kind === "save");
      assert.equal(asked.at(-1).default_path, "Zil.flac");
      if (lang === "tr") {
        await refusal(dialog)
          .filter({ hasText: /^Bu özellik için Discord ile giriş yapman gerekiyor$/ })
          .waitFor();
        assert.equal(existsSync(dest), false);
      } else {
        await page.getByText(L.written(dest), { exact: true }).waitFor();
        assert.ok(statSync(dest).size > 1000);
      }
      await closeEditor(dialog);
    });

    test("no page errors", () => {
      assert.deepEqual(s.pageErrors, []);
    });
  });
}
