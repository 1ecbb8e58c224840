// Text to speech and transcripts in the window against a real core (espeak-ng
// speaks; a stand-in whisper-cli in the tools folder hears): a text is
// previewed on the speakers with the chosen voice and speed and added to the
// library, a text of spaces gets the core's refusal; the details dialog
// shows that a sound has no transcript, makes one and shows it, the list's
// search then finds the sound by its words and shows them; a run that fails
// says so. Once per language.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, subscribe, waitFor } from "./harness.mjs";
import { sttTools } from "./stt_world.mjs";

const kTexts = {
  tr: {
    open: "Yazıdan ses",
    preview: "Dinle",
    create: "Kitaplığa ekle",
    added: (n) => `“${n}” kitaplığa eklendi`,
    more: "Diğer işlemler",
    details: "Ayrıntılar…",
    close: "Kapat",
    none: "Bu sesin dökümü yok.",
    make: "Döküm çıkar",
    redo: "Yeniden çıkar",
    failed: "Döküm çıkarılamadı.",
  },
  en: {
    open: "Text to speech",
    preview: "Listen",
    create: "Add to library",
    added: (n) => `“${n}” added to the library`,
    more: "More actions",
    details: "Details…",
    close: "Close",
    none: "This sound has no transcript.",
    make: "Transcribe",
    redo: "Transcribe again",
    failed: "The transcript could not be made.",
  },
};

const kHeard = {
  mode: "ok",
  language: "tr",
  segments: [
    { from: 0, to: 900, text: " Merhaba dünya", tokens: [] },
    { from: 1200, to: 2000, text: " bugün hava güzel", tokens: [] },
  ],
};

for (const [lang, L] of Object.entries(kTexts)) {
  describe(`text to speech and transcripts (${lang})`, { timeout: 120_000 }, () => {
    const s = new Session();
    let page;
    let control;

    before(async () => {
      control = sttTools(s);
      control(kHeard);
      page = await s.openSeededLibrary({ lang });
    });
    after(() => s.close());

    const tts = () => page.locator(".dialog.tts");
    const details = () => page.locator(".dialog.sound-details");
    const openDetails = async (name) => {
      await rowByName(page, name).getByRole("button", { name: L.more }).click();
      await page.getByRole("menuitem", { name: L.details }).click();
      await details().waitFor();
    };

    test("a text is previewed with its voice and speed, refused when blank, and added", async () => {
      const voice = (await s.rpc("tts.voices")).find((v) => v.lang.startsWith("tr"));
      assert.ok(voice, "espeak-ng has a Turkish voice");
      await page.locator("[data-open=tts]").click();
      await tts().waitFor();
      await waitFor(async () => (await tts().locator("select[name=voice] option").count()) > 1, { what: "voices" });
      await tts().locator("select[name=voice]").selectOption(voice.id);
      await tts().locator("textarea[name=text]").fill("Merhaba dünya, bu bir deneme");
      await tts().locator("input[name=rate]").focus();
      for (let i = 0; i < 5; ++i) await page.keyboard.press("ArrowRight");
      assert.equal(await tts().locator(".tts-rate output").textContent(), "1.5×");

      const sub = await subscribe(s.socket);
      try {
        await tts().getByRole("button", { name: L.preview, exact: true }).click();
        const started = await waitFor(() => sub.events.find((e) => e?.type === "voice_started"), {
          timeout: 15000,
          what: "the preview's voice",
        });
        assert.equal(started.sound_id, null);
        assert.equal(started.target, "speaker");
      } finally {
        sub.close();
      }
      assert.equal(await tts().locator(".tts-error").count(), 0);

      // The core's own words for a text of spaces, for both buttons.
      await tts().locator("textarea[name=text]").fill("   ");
      for (const b of [L.preview, L.create]) {
        await tts().getByRole("button", { name: b, exact: true }).click();
        await waitFor(async () => (await tts().locator(".tts-error").textContent()) === "seslendirilecek yazı boş", {
          what: `the refusal of ${b}`,
        });
      }

      await tts().locator("textarea[name=text]").fill("Merhaba dünya, bu bir deneme");
      await tts().locator("input[name=name]").fill("Selam");
      await tts().getByRole("button", { name: L.create, exact: true }).click();
      await tts().waitFor({ state: "detached" });
      await page.getByText(L.added("Selam"), { exact: true }).waitFor();
      await waitFor(async () => (await rows(page)).some((r) => r.name === "Selam"), { what: "the new row" });
      const made = (await s.rpc("sounds.list")).find((x) => x.name === "Selam");
      assert.equal(made.origin, "tts");
      assert.ok(made.duration_ms > 500, String(made.duration_ms));
    });

    test("the details dialog makes and shows a transcript, and the search finds the sound by it", async () => {
      await openDetails("Selam");
      await details().locator(".transcript-note").getByText(L.none, { exact: true }).waitFor();
      await details().getByRole("button", { name: L.make, exact: true }).click();
      const text = details().locator(".transcript-text");
      await text.waitFor({ timeout: 20000 });
      assert.deepEqual(await text.locator("p").allTextContents(), ["0:00 Merhaba dünya", "0:01 bugün hava güzel"]);
      assert.equal(await details().getByRole("button", { name: L.redo, exact: true }).count(), 1);
      const got = await s.rpc("transcribe.get", {
        id: (await s.rpc("sounds.list")).find((x) => x.name === "Selam").id,
      });
      assert.equal(got.state, "done");
      await details().getByRole("button", { name: L.close, exact: true }).click();
      await details().waitFor({ state: "detached" });

      // Folded as the menu folds: "GUZEL" finds "güzel"; the row shows the words around it.
      await page.locator(".search").fill("GUZEL");
      await waitFor(async () => (await rows(page)).map((r) => r.name).join() === "Selam", { what: "the one match" });
      const snippet = rowByName(page, "Selam").locator(".snippet");
      assert.equal(await snippet.locator("mark").textContent(), "güzel");
      // Cut before the hit so the hit stays in sight; the tooltip has it all.
      assert.equal(await snippet.textContent(), "“…ugün hava güzel”");
      assert.equal(await snippet.getAttribute("title"), "Merhaba dünya bugün hava güzel");
      // A name match shows no snippet.
      await page.locator(".search").fill("selam");
      await waitFor(async () => (await rows(page)).map((r) => r.name).join() === "Selam", { what: "the name match" });
      assert.equal(await rowByName(page, "Selam").locator(".snippet").count(), 0);
      await page.locator(".search").fill("");
    });

    test("a transcript run that fails says so, keeps the words heard before, and offers another", async () => {
      control({ mode: "exit", code: 1 });
      await openDetails("Kapı");
      await details().getByRole("button", { name: L.make, exact: true }).click();
      await details().locator(".transcript-note").getByText(L.failed, { exact: true }).waitFor({ timeout: 20000 });
      assert.equal(await details().getByRole("button", { name: L.redo, exact: true }).isEnabled(), true);
      await page.keyboard.press("Escape");
      await details().waitFor({ state: "detached" });
      // A failed run over words already heard says so and keeps them.
      await openDetails("Selam");
      await details().getByRole("button", { name: L.redo, exact: true }).click();
      await details().locator(".transcript-note").getByText(L.failed, { exact: true }).waitFor({ timeout: 20000 });
      assert.deepEqual(await details().locator(".transcript-text p").allTextContents(), [
        "0:00 Merhaba dünya",
        "0:01 bugün hava güzel",
      ]);
      await page.keyboard.press("Escape");
      await details().waitFor({ state: "detached" });
      control(kHeard);
      assert.deepEqual(s.pageErrors, []);
    });
  });
}
