// Browser benchmarks of the sound editor and the list's sorting through the
// real bridge and core, with 10,000 sounds in the library, each a ratio
// against the page's own "sounds.list" round trip measured in the same run:
//   - the editor opened on a 10-minute sound, from the menu item's click to
//     the first frame with its waveform drawn;
//   - a click on the name header sorting the 10,000 rows the other way, to
//     the first frame that shows the new order.

import { rpcCall, Session, sox, waitFor } from "../e2e/harness.mjs";
import { seedLibrary } from "./seed.mjs";
import { median, ms, printTable } from "./table.mjs";

const kSounds = 10_000;

const s = new Session();
const lines = [];
try {
  // Names and lengths that differ, so every sort moves rows.
  await seedLibrary(s, kSounds, {
    seconds: 2,
    name: (i) => `Ses ${(i * 7919) % kSounds} ${["Işık", "Kapı", "Çan"][i % 3]}`,
  });
  await s.startCore({ readyTimeout: 120_000 });
  // Ten minutes, mono: what a long recording or a song is.
  const long = s.file("Uzun kayıt.wav");
  sox(long, 600, 220);
  // Its analysis (hash, loudness) takes a while.
  await rpcCall(s.socket, "sounds.import", { paths: [long] }, 120_000);
  await s.startUi();
  const page = await s.openPage();
  await page.locator(".list .row").first().waitFor({ timeout: 60_000 });

  // The core's clip preloader goes through all 10,000 sounds after the start
  // and competes with the editor's first requests: the figures are of a
  // library at rest, so they wait for its line.
  await waitFor(() => s.coreLog.includes("ön yükleme:"), { timeout: 180_000, what: "the preload" });
  // The page settles too: the library's own loads after the start and the
  // import go through the same bridge and would stand before any request.
  const settle = await page.evaluate(async () => {
    const t0 = performance.now();
    for (let quick = 0; quick < 3;) {
      const t = performance.now();
      await window.__tulmoTest.rpc("ping");
      quick = performance.now() - t < 20 ? quick + 1 : 0;
      await new Promise((r) => setTimeout(r, 100));
    }
    return performance.now() - t0;
  });
  console.log(`settled after ${ms(settle)}`);

  const listTrip = [];
  for (let i = 0; i < 5; ++i) {
    listTrip.push(
      await page.evaluate(async () => {
        const t0 = performance.now();
        await window.__tulmoTest.rpc("sounds.list");
        return performance.now() - t0;
      }),
    );
  }
  const trip = median(listTrip);

  // The editor: from the click on "Düzenle…" to the frame after the
  // waveform's canvas says it was drawn.
  await page.getByRole("searchbox").fill("Uzun kayıt");
  const row = page.locator(".list .row").filter({ hasText: "Uzun kayıt" });
  await row.waitFor();
  const opens = [];
  for (let i = 0; i < 3; ++i) {
    await row.locator(".menu-btn").click();
    await page.getByRole("menuitem", { name: "Düzenle…" }).waitFor();
    opens.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const t0 = performance.now();
            new MutationObserver((_, obs) => {
              if (document.querySelector(".sound-editor canvas.wave[data-drawn-width]")) {
                obs.disconnect();
                requestAnimationFrame(() => resolve(performance.now() - t0));
              }
            }).observe(document, { childList: true, subtree: true, attributes: true });
            [...document.querySelectorAll("[role=menuitem]")].find((b) => b.textContent === "Düzenle…").click();
          }),
      ),
    );
    await page.getByRole("dialog").getByRole("button", { name: "Kapat", exact: true }).click();
    await page.locator(".sound-editor").waitFor({ state: "detached" });
  }
  lines.push([
    "sound editor open, 10-minute sound, peaks drawn",
    `${ms(median(opens))} (first ${ms(opens[0])})`,
    `sounds.list ${ms(trip)}`,
    `${(median(opens) / trip).toFixed(2)}x`,
  ]);

  // Sorting: the name header clicked again and again, each click reversing
  // the order, from the click to the frame after the first row changed.
  await page.getByRole("searchbox").fill("");
  await page.locator(".list .row").nth(5).waitFor();
  const sorts = [];
  for (let i = 0; i < 7; ++i) {
    sorts.push(
      await page.evaluate(
        () =>
          new Promise((resolve, reject) => {
            const first = () => document.querySelector(".list .row")?.getAttribute("data-sound-id");
            const before = first();
            const t0 = performance.now();
            const obs = new MutationObserver(() => {
              if (first() === before) return;
              obs.disconnect();
              clearTimeout(stuck);
              requestAnimationFrame(() => resolve(performance.now() - t0));
            });
            const stuck = setTimeout(() => reject(new Error("the first row never changed")), 30_000);
            obs.observe(document.querySelector(".list"), { childList: true, subtree: true, attributes: true });
            document.querySelector('.sort-btn[data-sort="name"]').click();
          }),
      ),
    );
  }
  lines.push([
    `sort ${kSounds} sounds (name header)`,
    ms(median(sorts)),
    `sounds.list ${ms(trip)}`,
    `${(median(sorts) / trip).toFixed(2)}x`,
  ]);
} finally {
  await s.close();
}

printTable(lines);
