// The doctor panel's send footer against the fake maker service: the
// report code on success, the server's status on a refusal.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { Session, waitFor } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeMaker = path.resolve(here, "../../../../tests/fake-maker/fake_maker.py");

describe("doctor panel: sending a report", { timeout: 90_000 }, () => {
  const s = new Session();
  let page;
  let fake;
  let log;
  let scenarios;

  before(async () => {
    const dir = path.join(s.root, "fake");
    mkdirSync(dir, { recursive: true });
    log = path.join(dir, "requests.log");
    scenarios = path.join(dir, "scenarios.json");
    writeFileSync(log, "");
    writeFileSync(scenarios, "{}");
    fake = spawn("python3", [fakeMaker, "--root", dir, "--log", log, "--scenarios", scenarios], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    const port = await new Promise((resolve, reject) => {
      let buf = "";
      fake.stdout.on("data", (d) => {
        buf += d.toString();
        const nl = buf.indexOf("\n");
        if (nl >= 0) resolve(Number(buf.slice(0, nl)));
      });
      fake.once("exit", () => reject(new Error("fake maker ended")));
    });
    s.env.TULMO_SERVER = `http://127.0.0.1:${port}`;
    // Reports leave a data folder given by TULMO_DATA_DIR only when forced.
    s.env.TULMO_DIAG_FORCE = "1";
    await s.startCore();
    await s.startUi();
    page = await s.openPage();
  });
  after(async () => {
    await s.close();
    fake?.stdin.end();
  });

  const diagPosts = () =>
    readFileSync(log, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l))
      .filter((r) => r.method === "POST" && r.path === "/v1/diag");

  test("a sent report shows its code; a refused one the server's status", async () => {
    await page.locator('[data-open="doctor"]').click();
    await page.locator(".doc-panel").waitFor();
    await page.locator('[data-act="send"]').click();
    await waitFor(async () => (await page.locator(".doc-foot strong").count()) > 0, {
      what: "the sent line",
      timeout: 15_000,
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${await page.locator(".doc-foot-text").textContent()}`);
    });
    assert.equal(await page.locator(".doc-foot strong").textContent(), "Gönderildi · kod R-1");
    assert.equal(diagPosts().length, 1);
    const tmp = `${scenarios}.tmp`;
    writeFileSync(tmp, JSON.stringify({ "/v1/diag": { status: 503 } }));
    renameSync(tmp, scenarios);
    await page.locator('[data-act="send"]').click();
    await page.locator(".doc-send-failed").waitFor({ timeout: 15_000 });
    assert.equal(await page.locator(".doc-send-failed").textContent(), "Gönderilemedi: sunucu 503: ?");
    assert.equal(diagPosts().length, 2);
    assert.deepEqual(s.pageErrors, []);
  });
});
