// The add-from-link dialog against a real core with the stand-in yt-dlp:
// the lookup's card, the errors in the core's words, the download's bar and
// the new sound in the library; the YouTube row with the scripted sign-in
// window and cookie store, and the cookie files that go with YouTube links.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { once } from "node:events";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { rowByName, Session, waitFor } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeYtdlp = path.resolve(here, "../../../../tests/fake-ytdlp/yt-dlp");

describe("add from link", { timeout: 120_000 }, () => {
  const s = new Session();
  let page;
  let scenarioFile;
  let bodies = [];

  before(async () => {
    const tools = s.env.TULMO_TOOLS_DIR;
    mkdirSync(tools, { recursive: true, mode: 0o700 });
    copyFileSync(fakeYtdlp, path.join(tools, "yt-dlp"));
    execFileSync("chmod", ["700", path.join(tools, "yt-dlp")]);
    // The downloader this folder already holds and checked.
    writeFileSync(
      path.join(tools, "yt-dlp.checked"),
      createHash("sha256")
        .update(readFileSync(path.join(tools, "yt-dlp")))
        .digest("hex"),
    );
    scenarioFile = path.join(s.root, "scenario.json");
    s.env.TULMO_FAKE_YTDLP = scenarioFile;
    s.env.TULMO_FAKE_YTDLP_LOG = path.join(s.root, "ytdlp.log");
    mkdirSync(s.env.TMPDIR, { recursive: true, mode: 0o700 });
    mkdirSync(s.env.TULMO_DATA_DIR, { recursive: true, mode: 0o700 });
    writeFileSync(
      path.join(s.env.TULMO_DATA_DIR, "cloud.json"),
      JSON.stringify({ token: "tok", expires_at: 4000000000, user: { id: "u1", name: "Ada", username: "ada" } }),
      { mode: 0o600 },
    );
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
    await page.route("**/invoke", (route) => {
      const body = JSON.parse(route.request().postData() ?? "{}");
      if (body.cmd === "rpc" && String(body.args?.method ?? "").startsWith("link.")) bodies.push(body.args);
      return route.fallback();
    });
  });
  after(() => s.close());

  const scenario = (o) => writeFileSync(scenarioFile, JSON.stringify(o));
  const openDialog = async () => {
    await page.locator('[data-open="link"]').click();
    await page.locator(".link-dialog").waitFor();
  };
  const lookup = async (url) => {
    await page.locator(".link-url").fill(url);
    await page.locator('[data-link="find"]').click();
  };

  test("a lookup shows what the link holds, as text, without cookies for another site", async () => {
    scenario({
      stdout: [
        JSON.stringify({ title: "<b>Kedi</b> miyavı", uploader: "Ada", duration: 12, extractor_key: "Generic" }),
      ],
    });
    bodies = [];
    await openDialog();
    await lookup("https://example.com/a.mp3");
    await page.locator(".link-card").waitFor();
    assert.equal(await page.locator(".link-card-title").textContent(), "<b>Kedi</b> miyavı");
    assert.match(await page.locator(".link-card .muted").first().textContent(), /^Ada · Generic · 12 sn$/);
    assert.equal(await page.locator(".link-card input[type=text]").inputValue(), "<b>Kedi</b> miyavı");
    assert.equal(bodies.length, 1);
    assert.deepEqual(bodies[0], { method: "link.info", params: { url: "https://example.com/a.mp3" } });
    await page.keyboard.press("Escape");
    await page.locator(".link-dialog").waitFor({ state: "detached" });
  });

  test("a refused lookup shows the core's own message", async () => {
    scenario({ stderr: ["ERROR: Sign in to confirm your age"], exit: 1 });
    let want;
    try {
      await s.rpc("link.info", { url: "https://www.youtube.com/watch?v=abc" });
    } catch (e) {
      want = e.message;
    }
    assert.ok(want, "the core refuses the lookup");
    await openDialog();
    await lookup("https://www.youtube.com/watch?v=abc");
    await page.locator(".link-error").waitFor();
    assert.equal(await page.locator(".link-error").textContent(), want);
    assert.equal(await page.locator(".link-card").count(), 0);
    await page.keyboard.press("Escape");
  });

  test("Ekle downloads with a bar, names the sound and closes", async () => {
    const wav = s.file("ton.wav");
    mkdirSync(path.dirname(wav), { recursive: true });
    execFileSync("sox", ["-n", "-r", "48000", "-c", "1", wav, "synth", "1", "sine", "440"]);
    scenario({ stdout: [JSON.stringify({ title: "Kedi", uploader: "Ada", duration: 1, extractor_key: "Generic" })] });
    await openDialog();
    await lookup("https://example.com/kedi");
    await page.locator(".link-card").waitFor();
    await page.locator(".link-card input[type=text]").fill("Kedi sesi");
    scenario({
      stdout: ["TULMO 10 40 NA", "TULMO 20 40 NA", "TULMO 40 40 NA"],
      line_delay_ms: 400,
      copies: { "ton.wav": wav },
    });
    bodies = [];
    await page.locator('[data-link="add"]').click();
    await page.locator(".link-progress").waitFor();
    await page.locator(".notice", { hasText: "“Kedi sesi” kütüphaneye eklendi" }).waitFor({ timeout: 15_000 });
    await page.locator(".link-dialog").waitFor({ state: "detached" });
    await rowByName(page, "Kedi sesi").waitFor();
    assert.deepEqual(bodies[0], {
      method: "link.download",
      params: { url: "https://example.com/kedi", name: "Kedi sesi" },
    });
  });

  const tempDir = () => path.join(s.env.TMPDIR, `tulmo-${process.getuid()}`);
  const cookieFiles = () =>
    existsSync(tempDir()) ? readdirSync(tempDir()).filter((n) => n.startsWith("tulmo-yt-")) : [];
  const ytLog = () =>
    existsSync(s.env.TULMO_FAKE_YTDLP_LOG)
      ? readFileSync(s.env.TULMO_FAKE_YTDLP_LOG, "utf8")
          .split("\n")
          .filter((l) => l !== "")
          .map((l) => JSON.parse(l))
      : [];
  const seedYoutube = (name) =>
    s.bridge("/test/cookies", {
      method: "POST",
      body: {
        url: "https://www.youtube.com/",
        cookies: [{ name, value: "v-" + name, domain: ".youtube.com", path: "/", secure: true }],
      },
    });
  const video = "https://www.youtube.com/watch?v=yas";

  test("a sign-in-only video: sign in, and the lookup runs again with the cookies", async () => {
    scenario({ stderr: ["ERROR: Sign in to confirm your age"], exit: 1 });
    bodies = [];
    await openDialog();
    await page.locator('.link-yt[data-youtube="out"]').waitFor();
    await lookup(video);
    await page.locator(".link-error").waitFor();
    assert.match(await page.locator(".link-error").textContent(), /.+/);
    // The sign-in button is the one to press now.
    assert.match(await page.locator('[data-link="yt-in"]').getAttribute("class"), /\bprimary\b/);
    // Signed out of YouTube, a YouTube link goes without cookies.
    assert.deepEqual(bodies, [{ method: "link.info", params: { url: video } }]);

    await page.locator('[data-link="yt-in"]').click();
    await waitFor(async () => (await s.bridge("/test/youtube")).json().open, { what: "the sign-in window" });
    const win = (await s.bridge("/test/youtube")).json();
    assert.equal(win.opened, 1);
    assert.equal(
      win.url,
      "https://accounts.google.com/ServiceLogin?service=youtube&continue=https%3A%2F%2Fwww.youtube.com%2F",
    );
    // The video site's sign-in pages keep the window; the app's own page is refused.
    const step = async (url) => (await s.bridge("/test/youtube/navigate", { method: "POST", body: { url } })).json();
    assert.deepEqual(await step("https://www.youtube.com/signin/x"), {
      open: true,
      opened: 1,
      presented: 0,
      url: "https://www.youtube.com/signin/x",
    });
    assert.equal((await step("tulmo-app://main/index.html")).url, "https://www.youtube.com/signin/x");

    scenario({
      stdout: [JSON.stringify({ title: "Yaş sınırlı kedi", uploader: "Ada", duration: 3, extractor_key: "Youtube" })],
    });
    bodies = [];
    await seedYoutube("SAPISID");
    assert.equal((await s.bridge("/test/youtube/close", { method: "POST" })).status, 200);
    await page.locator('.link-yt[data-youtube="in"]').waitFor();
    await page.locator(".link-card").waitFor();
    assert.equal(await page.locator(".link-card-title").textContent(), "Yaş sınırlı kedi");
    assert.equal(bodies.length, 1);
    const sent = bodies[0].params.cookies_file;
    assert.equal(path.dirname(sent), tempDir());
    assert.match(path.basename(sent), /^tulmo-yt-[0-9a-f]{16}\.txt$/);
    const argv = ytLog().at(-1);
    assert.equal(argv[argv.indexOf("--cookies") + 1], sent);
    // The core deleted it when the lookup ended.
    assert.equal(existsSync(sent), false);
    await page.keyboard.press("Escape");
  });

  test("only YouTube links carry cookies, and signing out stops them", async () => {
    scenario({ stdout: [JSON.stringify({ title: "Kedi", extractor_key: "Generic" })] });
    bodies = [];
    await openDialog();
    await page.locator('.link-yt[data-youtube="in"]').waitFor();
    await lookup("https://example.com/a.mp3");
    await page.locator(".link-card").waitFor();
    assert.deepEqual(bodies, [{ method: "link.info", params: { url: "https://example.com/a.mp3" } }]);

    await page.locator('[data-link="yt-out"]').click();
    await page.locator('.link-yt[data-youtube="out"]').waitFor();
    bodies = [];
    await lookup(video);
    await waitFor(() => bodies.length === 1, { what: "the lookup" });
    assert.deepEqual(bodies, [{ method: "link.info", params: { url: video } }]);
    await page.locator(".link-card").waitFor();
    assert.deepEqual(cookieFiles(), []);
    await page.keyboard.press("Escape");
  });

  test("signed out of Discord, the core's sign-in text shows", async () => {
    await s.rpc("cloud.logout");
    scenario({ stdout: [JSON.stringify({ title: "Kedi", extractor_key: "Generic" })] });
    await openDialog();
    await lookup("https://example.com/kedi");
    await page.locator(".link-error").waitFor();
    assert.equal(await page.locator(".link-error").textContent(), "Bu özellik için Discord ile giriş yapman gerekiyor");
    await page.keyboard.press("Escape");
    await waitFor(async () => (await page.locator(".link-dialog").count()) === 0, { what: "closed" });
    assert.deepEqual(s.pageErrors, []);
  });

  test("the cookie files that never reached the core go when tulmo-ui ends", async () => {
    await seedYoutube("LOGIN_INFO");
    const made = await s.bridge("/invoke", {
      method: "POST",
      body: { label: "main", cmd: "youtube_cookie_file", args: null },
    });
    const file = made.json().value;
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.equal(statSync(file).uid, process.getuid());
    assert.match(
      readFileSync(file, "utf8"),
      /^# Netscape HTTP Cookie File\n\.youtube\.com\tTRUE\t\/\tTRUE\t\d+\tLOGIN_INFO\tv-LOGIN_INFO\n$/,
    );
    s.ui.kill("SIGINT");
    await once(s.ui, "exit");
    assert.equal(existsSync(file), false);
  });
});
