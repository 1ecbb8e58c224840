// Browser benchmark of adding 200 library sounds to a pack through the add
// dialog against the fake maker service, as a ratio to a Node script making
// the same 200 "cloud.upload" calls over the core's socket four at a time;
// one page round trip ("settings.get") is printed beside it.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startFake } from "../e2e/fake_maker.mjs";
import { Session, sox } from "../e2e/harness.mjs";
import { ms } from "./table.mjs";

const kSounds = 200;
const ada = { id: "u1", name: "Ada", username: "ada" };

const s = new Session();
let fake;
let line;
try {
  const dir = path.join(s.root, "fake");
  mkdirSync(dir, { recursive: true });
  fake = await startFake(dir, { users: { tok: ada } });
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
    { mode: 0o600 },
  );
  s.env.TULMO_SERVER = fake.base;
  await s.startCore();
  // Two sets of distinct files: one for the reference, one for the dialog.
  const paths = [];
  for (const set of ["Ref", "Pak"])
    for (let i = 1; i <= kSounds; ++i)
      paths.push(sox(s.file(`${set} ${i}.wav`), 0.2, 200 + i + (set === "Pak" ? 1000 : 0)));
  const added = [];
  for (let i = 0; i < paths.length; i += 25)
    added.push(...(await s.rpc("sounds.import", { paths: paths.slice(i, i + 25) })).added);
  const refs = added.filter((x) => x.name.startsWith("Ref")).map((x) => x.id);

  const t0 = performance.now();
  let next = 0;
  await Promise.all(
    Array.from({ length: 4 }, async () => {
      while (next < refs.length) await s.rpc("cloud.upload", { id: refs[next++], public: false });
    }),
  );
  const reference = performance.now() - t0;

  await s.startUi();
  const page = await s.openPage();
  // The page's own calls, without the dialog, tell the transport from the screen.
  const pageTrip = await page.evaluate(async (n) => {
    const t = performance.now();
    for (let i = 0; i < n; ++i) await window.__tulmoTest.rpc("settings.get");
    return (performance.now() - t) / n;
  }, 50);
  const pack = await fetch(fake.base + "/v1/cloud/packs", {
    method: "POST",
    headers: { Authorization: "Bearer tok", "Content-Type": "application/json" },
    body: JSON.stringify({ name: "Bench", public: false }),
  }).then((r) => r.json());
  await page.locator(".side-cloud").click();
  await page.getByRole("tab", { name: "Paketler" }).click();
  await page.getByRole("textbox", { name: "Kodla aç" }).fill(pack.id);
  await page.getByRole("button", { name: "Kodla aç" }).click();
  await page.getByRole("button", { name: "Ses ekle" }).click();
  const dialog = page.getByRole("dialog", { name: "Ses ekle" });
  await dialog.getByPlaceholder("Kütüphanende ara").fill("pak");
  await dialog.getByRole("button", { name: `Tümünü seç (${kSounds})` }).click();
  const t1 = performance.now();
  await dialog.getByRole("button", { name: `${kSounds} sesi ekle` }).click();
  await page.getByText(`${kSounds} ses pakete eklendi.`).waitFor({ timeout: 120_000 });
  const wall = performance.now() - t1;
  line = [
    `add ${kSounds} sounds to a pack`,
    ms(wall, 0),
    `${kSounds} cloud.upload x4 ${ms(reference, 0)}`,
    `${(wall / reference).toFixed(2)}x`,
    `(page rpc ${ms(pageTrip)})`,
  ];
} finally {
  await s.close();
  fake?.stop();
}
console.log(["benchmark", "value", "reference", "ratio"].join("  "));
console.log(line.join("  "));
