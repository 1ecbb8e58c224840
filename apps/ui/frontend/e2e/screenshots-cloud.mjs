// Screenshots of the cloud screens in English, for a person to look at
// (the browser tests take the Turkish ones with TULMO_SHOTS_DIR):
//   node e2e/screenshots-cloud.mjs <out folder>
// Not a test: each state is shot as it is reached, and a state that cannot
// be reached is named on the output instead.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { startFake } from "./fake_maker.mjs";
import { rowByName, Session, sox, waitFor } from "./harness.mjs";

const out = path.resolve(process.argv[2] ?? "screens");
mkdirSync(out, { recursive: true });
const ada = { id: "u1", name: "Ada", username: "ada" };
const bob = { id: "u2", name: "Bob Yılmaz", username: "bob" };
const cem = { id: "u3", name: "Cem", username: "cem" };
const missed = [];

let current = null;
async function step(name, fn) {
  try {
    await fn();
  } catch (e) {
    missed.push(`${name}: ${e.message.split("\n")[0]}`);
    await current?.screenshot({ path: path.join(out, `missed-${name.replaceAll(" ", "-")}.png`) }).catch(() => {});
  }
}
// A still picture: the entry slides and other animations have ended.
async function shot(page, name) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
  await page.screenshot({ path: path.join(out, `cloud-${name}-en.png`) });
}
// A cloud tab, leaving a pack page first (it hides the tabs).
async function tab(page, i) {
  if ((await page.locator(".pack-page").count()) > 0) await page.locator(".pack-page .back").click();
  await page.locator(".cloud-tabs [role=tab]").nth(i).click();
}
async function closeNotices(page) {
  while ((await page.locator(".notice-close").count()) > 0) await page.locator(".notice-close").first().click();
}
async function englishUi(s) {
  await s.startCore();
  await s.rpc("ui.set", { key: "ui.lang", value: "en" });
  await s.seed();
  await s.startUi();
  const page = await s.openPage();
  current = page;
  await rowByName(page, "Kapı").waitFor();
  return page;
}
const item = (id, name, owner, extra = {}) => ({
  id,
  name,
  category: null,
  duration_ms: 1800,
  format: "wav",
  owner,
  mine: owner === ada,
  public: true,
  hidden: false,
  adds: 0,
  ...extra,
});
const packItem = (id, name, by, i) => ({
  id,
  name,
  category: null,
  transcript: null,
  duration_ms: 900 + i * 350,
  format: "wav",
  added_by: by,
  added_at: Date.now() - i * 3_600_000,
});
const packDoc = (id, name, over) => ({
  id,
  name,
  description: "Evening sounds for the raid",
  public: true,
  collab: true,
  cover: null,
  owner: bob,
  mine: false,
  following: false,
  followers: 12,
  sounds: 4,
  can_edit: false,
  editors: [],
  duration_ms: 6200,
  items: ["Cam", "Çay", "Dağ", "Gol"].map((n, i) => packItem(`${id.slice(0, 8)}It0${i}`, n, i % 2 ? cem : bob, i)),
  ...over,
});

// --- Signed out: the sign-in panel, pending and failed; the share prompt --
{
  const s = new Session();
  const fake = await startFake(path.join(s.root, "fake"), { users: { tok: ada } });
  s.env.TULMO_SERVER = fake.base;
  try {
    const page = await englishUi(s);
    await page.locator(".side-cloud").click();
    await step("signin", async () => {
      await page.locator(".cloud-signin").waitFor();
      await shot(page, "signin");
    });
    await step("signin pending", async () => {
      await page.locator(".cloud-signin button.discord").click();
      await page.locator(".acct-chip.pending").waitFor({ timeout: 5000 });
      await shot(page, "signin-pending");
    });
    await step("signin failed", async () => {
      const poll = await waitFor(() => fake.requests().find((r) => r.path === "/v1/auth/poll"), { what: "a poll" });
      const { login_id: id, poll_secret: secret } = poll.request_json;
      fake.setState({
        users: { tok: ada },
        logins: {
          [id]: {
            poll_secret: secret,
            status: 403,
            answer: { error: { code: "access_denied", message: "reddedildi" } },
          },
        },
      });
      await page.locator(".cloud-signin .error").waitFor({ timeout: 10_000 });
      await closeNotices(page);
      await shot(page, "signin-failed");
    });
    await step("share signed out", async () => {
      await page.locator(".side-entry", { hasText: "All sounds" }).click();
      const row = rowByName(page, "Kapı");
      await row.locator(".menu-btn").click();
      await page.getByRole("menuitem", { name: "Share…" }).click();
      await page.getByRole("dialog", { name: "Share" }).waitFor();
      await shot(page, "share-signedout");
    });
  } finally {
    await s.close();
    fake.stop();
  }
}

// --- Signed in: every tab, the packs, the dialogs -------------------------
{
  const s = new Session();
  const dir = path.join(s.root, "fake");
  mkdirSync(dir, { recursive: true });
  // Link only: the fake lists only packs made through it as the caller's own.
  const owned = packDoc("AdApAcK00001", "Raid night", {
    owner: ada,
    mine: true,
    can_edit: true,
    editors: [cem],
    public: false,
  });
  const edited = packDoc("EdItPaCk0001", "Shared memes", { can_edit: true, editors: [ada] });
  const followed = packDoc("FoLlOwPaCk01", "Türkçe sesler", { collab: false, following: true, public: false });
  const market = [
    item("MkItEm000001", "Door creak", bob, { category: "Efekt", adds: 31 }),
    item("MkItEm000002", "Applause", cem, { category: "Müzik", adds: 1 }),
    item("MkItEm000003", "My laugh", ada, { category: "Meme", owner_token: "tok" }),
    item("MkItEm000004", "Bell", bob, { category: "IŞIK", adds: 4 }),
    item("MkItEm000005", "Long intro theme for the evening stream", cem, { duration_ms: 75_000 }),
  ];
  sox(path.join(dir, "door.wav"), 1.2, 420);
  const state = {
    users: { tok: ada, tok2: bob, tok3: cem },
    sounds: {
      MkItEm000003: { format: "wav", name: "My laugh", owner: "tok", public: true },
      MkItEm000001: { format: "wav", name: "Door creak", owner: "tok2", public: true, file: "door.wav" },
    },
    market,
    packs: { [owned.id]: owned, [edited.id]: edited, [followed.id]: followed },
    terms: 1,
    channels: {
      1: [
        { id: "11", name: "general" },
        { id: "12", name: "memes" },
      ],
    },
    community: { u1: { member: false } },
  };
  const fake = await startFake(dir, state);
  writeFileSync(
    path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
    JSON.stringify({ token: "tok", expires_at: 4000000000, user: ada }),
    { mode: 0o600 },
  );
  s.env.TULMO_SERVER = fake.base;
  s.env.TULMO_TEST_OVERRIDES = path.join(s.root, "overrides.json");
  writeFileSync(s.env.TULMO_TEST_OVERRIDES, JSON.stringify({ site_base: "https://tulmo.example" }));
  try {
    const page = await englishUi(s);
    // The community invitation comes 8 s after the start: its three states first.
    const community = page.getByRole("dialog", { name: "Join the Tulmo community" });
    await step("community ask", async () => {
      await community.waitFor({ timeout: 20_000 });
      await shot(page, "community-ask");
    });
    await step("community waiting", async () => {
      await community.getByRole("button", { name: "Join", exact: true }).click();
      await community.getByText("Approve in Discord…").waitFor();
      await shot(page, "community-waiting");
    });
    await step("community joined", async () => {
      fake.setState({ ...state, community: { u1: { member: true } } });
      await community.getByText("Welcome! 🎉").waitFor({ timeout: 10_000 });
      await shot(page, "community-joined");
      await community.getByRole("button").last().click();
    });
    await closeNotices(page);

    await page.locator(".side-cloud").click();
    await step("discover", async () => {
      await page.locator(".cloud-item").nth(4).waitFor();
      await shot(page, "discover");
    });
    await step("discover no match", async () => {
      await page.locator("header .search").fill("zzz");
      await page.locator(".cloud-body .empty").waitFor();
      await shot(page, "discover-nomatch");
      await page.locator("header .search").fill("");
    });
    await step("discover empty", async () => {
      fake.scenarios({ "/v1/cloud/market": { json: { items: [], next: null } } });
      await page.locator("header .search").fill(" ");
      await page.locator(".cloud-body .empty").waitFor();
      await shot(page, "discover-empty");
      fake.scenarios({});
      await page.locator("header .search").fill("");
    });
    await step("inbox", async () => {
      fake.scenarios({
        "/v1/cloud/inbox": {
          json: {
            items: [
              { id: "e1", sound: item("InBoX0000001", "Hello there", bob), from: bob, note: "listen to this" },
              { id: "e2", sound: item("InBoX0000002", "Hidden one", cem, { hidden: true }), from: cem, note: null },
            ],
          },
        },
      });
      await tab(page, 2);
      await page.locator(".cloud-item").nth(1).waitFor();
      await shot(page, "inbox");
      fake.scenarios({});
    });
    await step("shared", async () => {
      fake.scenarios({
        "/v1/cloud/mine": {
          json: {
            items: [
              item("MkItEm000003", "My laugh", ada, { adds: 3 }),
              item("MiNe00000002", "Private joke", ada, { public: false }),
            ],
          },
        },
      });
      await tab(page, 3);
      await page.locator(".cloud-item").nth(1).waitFor();
      await shot(page, "shared");
      fake.scenarios({});
    });
    await step("packs tab", async () => {
      await tab(page, 1);
      await page.locator(".pack-card").first().waitFor();
      await shot(page, "packs");
    });
    await step("editor new", async () => {
      await page.getByRole("button", { name: "Create pack" }).click();
      const editor = page.getByRole("dialog", { name: "Create pack" });
      await editor.locator("input").first().fill("Evening stream");
      await shot(page, "editor-new");
      await page.keyboard.press("Escape");
      await editor.waitFor({ state: "detached" });
    });
    const openPack = async (id) => {
      await tab(page, 1);
      await page.getByRole("textbox", { name: "Open by code" }).fill(id);
      await page.getByRole("button", { name: "Open by code" }).click();
      await page.locator(".pack-row").first().waitFor();
      await closeNotices(page);
    };
    await step("page owner", async () => {
      await openPack(owned.id);
      await shot(page, "page-owner");
    });
    await step("editor existing and armed", async () => {
      await page.getByRole("button", { name: "Edit pack" }).click();
      const editor = page.getByRole("dialog", { name: "Edit pack" });
      await editor.waitFor();
      await shot(page, "editor-existing");
      await editor.getByRole("button", { name: "Delete pack" }).click();
      await shot(page, "editor-armed");
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
      await editor.waitFor({ state: "detached" });
    });
    await step("add dialog", async () => {
      await page.getByRole("button", { name: "Add sounds" }).click();
      const dialog = page.getByRole("dialog", { name: "Add sounds" });
      await dialog.locator(".pick-list li").first().waitFor();
      await dialog.locator(".pick-list li input").first().check();
      await shot(page, "add");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    });
    await step("invite dialog", async () => {
      await page.getByRole("button", { name: "Invite a friend" }).click();
      const dialog = page.locator(".pack-invite-dialog");
      await dialog.waitFor();
      await dialog.locator("input").first().fill("bo");
      await dialog.locator(".chips.results .chip").first().waitFor();
      await shot(page, "invite");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    });
    await step("selection", async () => {
      await page.getByRole("button", { name: "Select", exact: true }).click();
      await page.locator(".pack-row").nth(0).click();
      await page
        .locator(".pack-row")
        .nth(2)
        .click({ modifiers: ["Shift"] });
      await shot(page, "page-selecting");
      await page.locator(".bulk-bar button").last().click();
    });
    await step("page editor", async () => {
      await openPack(edited.id);
      await shot(page, "page-editor");
    });
    await step("page follower", async () => {
      await openPack(followed.id);
      await shot(page, "page-follower");
    });
    await step("discord tab", async () => {
      fake.scenarios({
        "/v1/cloud/discord/soundboards": {
          json: {
            guilds: [
              {
                id: "1",
                name: "Game night",
                icon_url: null,
                sounds: [
                  { id: "11", name: "Boing", emoji: null },
                  { id: "12", name: "Jump", emoji: "🐸" },
                ],
              },
              { id: "2", name: "empty", icon_url: null, sounds: [] },
            ],
            defaults: [{ id: "99", name: "Cricket", emoji: null }],
            invite_url: "https://discord.com/oauth2/authorize?client_id=1",
          },
        },
      });
      await tab(page, 4);
      await page.locator(".dcb-guild").first().waitFor();
      await shot(page, "discord");
    });

    // The share dialog: the rules, uploading, own and another's sound, Discord.
    const openShare = async (name) => {
      await page.locator(".side-entry", { hasText: "All sounds" }).click();
      await rowByName(page, name).locator(".menu-btn").click();
      await page.getByRole("menuitem", { name: "Share…" }).click();
      const dialog = page.getByRole("dialog", { name: "Share" });
      await dialog.waitFor();
      return dialog;
    };
    await step("share uploading", async () => {
      fake.scenarios({ "/v1/cloud/sounds": { delay_ms: 3000 } });
      const dialog = await openShare("Işık");
      await dialog.locator(".share-uploading").waitFor();
      await shot(page, "share-uploading");
      await dialog.getByText(/rules/i).first().waitFor({ timeout: 10_000 });
      await page.keyboard.press("Escape");
      fake.scenarios({});
    });
    await step("share rules", async () => {
      const dialog = await openShare("Kapı");
      await dialog.locator("button", { hasText: /Accept/ }).waitFor({ timeout: 10_000 });
      await shot(page, "share-rules");
      await dialog.locator("button", { hasText: /Accept/ }).click();
      await dialog.locator(".code-caps .keycap").first().waitFor({ timeout: 10_000 });
      fake.scenarios({
        "/v1/cloud/discord/soundboards": {
          json: {
            guilds: [{ id: "1", name: "Game night", icon_url: null, sounds: [] }],
            defaults: [],
            invite_url: null,
          },
        },
        "/v1/cloud/users": { json: { users: [bob, cem] } },
      });
      await page.keyboard.press("Escape");
      const again = await openShare("Kapı");
      await again.locator(".code-caps .keycap").first().waitFor({ timeout: 10_000 });
      await shot(page, "share-own");
      await again.locator(".share-body").evaluate((el) => (el.scrollTop = el.scrollHeight));
      await shot(page, "share-discord");
      await page.keyboard.press("Escape");
    });
    await step("share other's", async () => {
      await s.rpc("cloud.add", { remote_id: "MkItEm000001", category_id: null }).catch(() => {});
      const list = await s.rpc("sounds.list");
      const theirs = list.find((x) => x.remote_id === "MkItEm000001");
      if (!theirs) throw new Error("another user's sound could not be added");
      await rowByName(page, theirs.name).waitFor();
      const dialog = await openShare(theirs.name);
      await dialog.locator(".code-caps .keycap").first().waitFor({ timeout: 10_000 });
      await shot(page, "share-other");
      await page.keyboard.press("Escape");
    });
    if (s.pageErrors.length > 0) missed.push(`page errors: ${s.pageErrors.map(String).join("; ")}`);
  } finally {
    await s.close();
    fake.stop();
  }
}
console.log(out);
for (const m of missed) console.log(`not shot: ${m}`);
