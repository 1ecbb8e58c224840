// The duplicates finder against a real core, once per language: the groups
// and why each formed, a copy played, the keeper chosen, the merge's counts,
// and a sound being edited elsewhere skipped by the merge as the core answers.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { rowByName, rows, Session, sox, waitFor } from "./harness.mjs";

const shots = process.env.TULMO_SHOTS_DIR;
async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, `duplicates-${name}.png`) });
}

const kTexts = {
  tr: {
    open: "Kopyalar",
    title: "Kopya sesler",
    why: "Aynı ad ve uzunluk",
    none: "Kopya ses yok.",
    group: "Bu grubu birleştir",
    play: (n) => `“${n}” sesini dinle`,
    merged: (n, k) => `${n} ses birleştirildi, ${k} atlandı`,
    close: "Kapat",
  },
  en: {
    open: "Duplicates",
    title: "Duplicate sounds",
    why: "Same name and length",
    none: "No duplicate sounds.",
    group: "Merge this group",
    play: (n) => `Play “${n}”`,
    merged: (n, k) => `${n} ${n === 1 ? "sound" : "sounds"} merged, ${k} skipped`,
    close: "Close",
  },
};

for (const [lang, L] of Object.entries(kTexts)) {
  describe(`duplicates finder (${lang})`, { timeout: 90_000 }, () => {
    const s = new Session();
    let page;
    const added = {};

    before(async () => {
      await s.startCore();
      // Two folders' "Zil" of one length (different tones, so two files),
      // two "Gong"s, and a "Davul" of another length than its namesake.
      const files = [];
      for (const [dir, name, secs, freq] of [
        ["a", "Zil", 2, 440],
        ["b", "Zil", 2, 660],
        ["a", "Gong", 1, 220],
        ["b", "Gong", 1, 330],
        ["a", "Davul", 1, 110],
        ["b", "Davul", 3, 120],
      ]) {
        mkdirSync(s.file(dir), { recursive: true });
        files.push(sox(s.file(`${dir}/${name}.wav`), secs, freq));
      }
      const reply = await s.rpc("sounds.import", { paths: files });
      assert.equal(reply.added.length, 6);
      for (const x of reply.added) (added[x.name] ??= []).push(x);
      await s.rpc("ui.set", { key: "ui.lang", value: lang });
      await s.startUi();
      page = await s.openPage();
      await waitFor(async () => (await rows(page)).length === 6, { what: "six rows" });
    });
    after(() => s.close());

    const open = async () => {
      await page.getByRole("button", { name: L.open, exact: true }).click();
      const dialog = page.getByRole("dialog", { name: L.title });
      await dialog.waitFor();
      return dialog;
    };

    test("lists each group with its reason and merges into the chosen sound", async () => {
      const dialog = await open();
      const groups = dialog.locator(".dup-group");
      assert.equal(await groups.count(), 2);
      assert.deepEqual(await groups.locator("h3").allTextContents(), [L.why, L.why]);
      const [zilA, zilB] = added.Zil;
      const zil = dialog.getByRole("region", { name: "Zil" });
      // Each copy can be heard from here, to tell them apart.
      await zil
        .getByRole("button", { name: L.play("Zil") })
        .nth(1)
        .click();
      await waitFor(async () => (await rows(page)).find((r) => r.id === zilB.id)?.state === "playing", {
        what: "the second Zil playing",
      });
      await s.rpc("stop_all");
      // The second Zil is kept; the first goes.
      await zil.locator(`input[value="${zilB.id}"]`).check();
      await shot(page, lang);
      await zil.getByRole("button", { name: L.group }).click();
      await dialog.getByText(L.merged(1, 0), { exact: true }).waitFor();
      await waitFor(async () => (await rows(page)).length === 5, { what: "five rows" });
      const left = (await s.rpc("sounds.list")).filter((x) => x.name === "Zil").map((x) => x.id);
      assert.deepEqual(left, [zilB.id]);
      assert.ok(!left.includes(zilA.id));
      // Only the Gong group is left.
      await waitFor(async () => (await groups.count()) === 1, { what: "one group left" });
      await dialog.getByRole("button", { name: L.close, exact: true }).click();
      await dialog.waitFor({ state: "detached" });
    });

    test("a sound being edited elsewhere is skipped, and the counts say so", async () => {
      const [gongA, gongB] = added.Gong;
      const dialog = await open();
      await s.rpc("test.hold_edit", { id: gongB.id });
      try {
        await dialog.locator(`input[value="${gongA.id}"]`).check();
        await dialog.getByRole("button", { name: L.group }).click();
        await dialog.getByText(L.merged(0, 1), { exact: true }).waitFor();
      } finally {
        await s.rpc("test.hold_edit", { id: gongB.id, release: true });
      }
      assert.equal((await s.rpc("sounds.list")).filter((x) => x.name === "Gong").length, 2);
      // With the edit over the same merge goes through.
      await dialog.getByRole("button", { name: L.group }).click();
      await dialog.getByText(L.merged(1, 0), { exact: true }).waitFor();
      await dialog.getByText(L.none, { exact: true }).waitFor();
      const left = (await s.rpc("sounds.list")).filter((x) => x.name === "Gong").map((x) => x.id);
      assert.deepEqual(left, [gongA.id]);
      await dialog.getByRole("button", { name: L.close, exact: true }).click();
      await rowByName(page, "Gong").waitFor();
      assert.deepEqual(s.pageErrors, []);
    });
  });
}
