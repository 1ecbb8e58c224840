// Browser benchmarks of the cloud screen's long lists through the real
// bridge and core, against the fake maker service:
//   - Discover with 1,000 items: the time from the market request leaving
//     the page to the first 36 items painted and to all of them, each as a
//     ratio to that request's own "cloud.call" round trip;
//   - a pack page with 2,000 items scrolled from top to bottom: the frame
//     times p50 and p99 against the 16.7 ms budget and against the page's
//     idle frame measured in the same run, and the most rows rendered at once.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startFake } from "../e2e/fake_maker.mjs";
import { Session } from "../e2e/harness.mjs";
import { median, ms } from "./table.mjs";

const kMarket = 1000;
const kPack = 2000;
const kBudgetMs = 1000 / 60;
const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob", username: "bob" };
const code = (prefix, i) => `${prefix}${String(i).padStart(12 - prefix.length, "0")}`;
const cats = [null, "Efekt", "Müzik", "Meme"];

const s = new Session();
let fake;
const lines = [];
try {
  const dir = path.join(s.root, "fake");
  mkdirSync(dir, { recursive: true });
  const market = Array.from({ length: kMarket }, (_, i) => ({
    id: code("Mk", i),
    name: `Pazar sesi ${i + 1}`,
    category: cats[i % cats.length],
    duration_ms: 500 + (i % 40) * 100,
    format: "mp3",
    owner: bob,
    mine: false,
    public: true,
    hidden: false,
    adds: i % 7,
  }));
  const pack = {
    id: "BeNcHpAcK001",
    name: "Büyük paket",
    description: null,
    public: true,
    collab: false,
    cover: null,
    owner: bob,
    mine: false,
    following: false,
    followers: 3,
    sounds: kPack,
    can_edit: false,
    editors: [],
    duration_ms: kPack * 1000,
    items: Array.from({ length: kPack }, (_, i) => ({
      id: code("Pk", i),
      name: `Paket sesi ${i + 1}`,
      category: cats[i % cats.length],
      transcript: null,
      duration_ms: 1000,
      format: "mp3",
      added_by: bob,
      added_at: Date.now() - i * 60_000,
    })),
  };
  fake = await startFake(dir, { users: { tok: ada }, packs: { [pack.id]: pack } });
  fake.scenarios({ "/v1/cloud/market": { json: { items: market, next: null } } });
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
    { mode: 0o600 },
  );
  s.env.TULMO_SERVER = fake.base;
  await s.startCore();
  await s.startUi();
  const page = await s.openPage();
  await page
    .locator(".list .row, .list .empty")
    .first()
    .waitFor({ timeout: 30_000 })
    .catch(() => {});

  // --- Discover ---------------------------------------------------------
  // The market request's leaving and its answer, from the browser's own
  // timing; paints in the page's time, both as wall-clock milliseconds.
  const marketCall = new Promise((resolve) => {
    const onDone = (r) => {
      if (!r.url().endsWith("/invoke") || !(r.postData() ?? "").includes("/v1/cloud/market")) return;
      page.off("requestfinished", onDone);
      const t = r.timing();
      resolve({ sent: t.startTime, answered: t.startTime + t.responseEnd });
    };
    page.on("requestfinished", onDone);
  });
  await page.evaluate(() => (window.__bench = {}));
  const painted = page.evaluate(
    ({ first, all }) =>
      new Promise((resolve) => {
        const b = window.__bench;
        const obs = new MutationObserver(() => {
          const n = document.querySelectorAll(".cloud-list .cloud-item").length;
          if (n >= first && !b.firstSeen) {
            b.firstSeen = true;
            requestAnimationFrame(() => (b.first = performance.timeOrigin + performance.now()));
          }
          if (n >= all) {
            obs.disconnect();
            requestAnimationFrame(() => {
              b.all = performance.timeOrigin + performance.now();
              resolve({ ...b });
            });
          }
        });
        obs.observe(document.body, { childList: true, subtree: true });
      }),
    { first: 36, all: kMarket },
  );
  await page.locator(".side-cloud").click();
  const d = { ...(await painted), ...(await marketCall) };
  const trip = d.answered - d.sent;
  // The same call from the settled page, to tell a busy start from the transport.
  const settled = [];
  for (let i = 0; i < 3; ++i) {
    settled.push(
      await page.evaluate(async () => {
        const t = performance.now();
        await window.__tulmoTest.rpc("cloud.call", { method: "GET", path: "/v1/cloud/market?q=&sort=new" });
        return performance.now() - t;
      }),
    );
  }
  const first = d.first - d.sent;
  const all = d.all - d.sent;
  lines.push([
    `Discover ${kMarket} items: first 36 painted`,
    ms(first, 1),
    `its cloud.call ${ms(trip, 1)}`,
    `${(first / trip).toFixed(2)}x`,
  ]);
  lines.push([
    `Discover ${kMarket} items: all painted`,
    ms(all, 1),
    `its cloud.call ${ms(trip, 1)}`,
    `${(all / trip).toFixed(2)}x`,
    `(settled page cloud.call ${ms(median(settled), 1)})`,
  ]);

  // --- The pack page ----------------------------------------------------
  await page.getByRole("tab", { name: "Paketler" }).click();
  await page.getByRole("textbox", { name: "Kodla aç" }).fill(pack.id);
  await page.getByRole("button", { name: "Kodla aç" }).click();
  await page.getByText(`Sesler (${kPack.toLocaleString("tr-TR")})`).waitFor({ timeout: 30_000 });
  await page.locator(".pack-row").first().waitFor();
  const scroll = await page.evaluate(async () => {
    const el = document.querySelector("main.cloud-wrap");
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
    // The idle page's frames, the same way.
    const idle = [];
    let t = await frame();
    for (let i = 0; i < 120; ++i) {
      const n = await frame();
      idle.push(n - t);
      t = n;
    }
    const times = [];
    let most = 0;
    t = await frame();
    while (el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
      el.scrollTop += 240;
      const n = await frame();
      times.push(n - t);
      t = n;
      most = Math.max(most, document.querySelectorAll(".pack-row").length);
    }
    return { p50: pct(times, 0.5), p99: pct(times, 0.99), idle: pct(idle, 0.5), frames: times.length, most };
  });
  lines.push([
    `pack page ${kPack} items: scroll frame p50`,
    ms(scroll.p50, 1),
    `budget ${ms(kBudgetMs, 1)}; idle frame ${ms(scroll.idle, 1)}`,
    `${(scroll.p50 / kBudgetMs).toFixed(2)}x; ${(scroll.p50 / scroll.idle).toFixed(2)}x`,
  ]);
  lines.push([
    `pack page ${kPack} items: scroll frame p99`,
    ms(scroll.p99, 1),
    `budget ${ms(kBudgetMs, 1)}; idle frame ${ms(scroll.idle, 1)}`,
    `${(scroll.p99 / kBudgetMs).toFixed(2)}x; ${(scroll.p99 / scroll.idle).toFixed(2)}x`,
  ]);
  lines.push([
    `pack page ${kPack} items: most rows rendered at once`,
    String(scroll.most),
    `${kPack} items`,
    `${(scroll.most / kPack).toFixed(3)}x`,
  ]);
  if (s.pageErrors.length > 0) throw new Error(`page errors: ${s.pageErrors.map(String).join("; ")}`);
} finally {
  await s.close();
  fake?.stop();
}
console.log(["benchmark", "value", "reference", "ratio"].join("  "));
for (const l of lines) console.log(l.join("  "));
