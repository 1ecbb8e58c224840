// The footer's "can't reach the core" after a call fails without a core
// code, and the page's recovery once the relay has brought a core back.

import assert from "node:assert/strict";
import { chmodSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { binDir, rowByName, rows, Session, waitFor } from "./harness.mjs";

describe("core lost and back", { timeout: 60_000 }, () => {
  const s = new Session();
  const gate = path.join(s.root, "allow-core");
  let page;

  before(async () => {
    // The relay may start a core only once the test allows it.
    const script = path.join(s.root, "core-when-allowed.sh");
    writeFileSync(
      script,
      `#!/bin/sh\nwhile [ ! -e '${gate}' ]; do sleep 0.05; done\nexec '${path.join(binDir, "tulmo-core")}' "$@"\n`,
    );
    chmodSync(script, 0o700);
    s.env.TULMO_CORE_EXE = script;
    page = await s.openSeededLibrary();
  });
  after(() => s.close());

  test("a failed play says the core is unreachable until the next resync", async () => {
    s.core.kill("SIGKILL");
    await new Promise((r) => s.core.once("exit", r));
    await rowByName(page, "Işık").locator(".name").click();
    await page.getByText("Çekirdeğe ulaşılamıyor").waitFor();
    // The click's own failure is one of them; a call that was in flight when
    // the core died may add its own.
    const warns = await page.locator('.notice[data-tone="warn"]').allTextContents();
    assert.ok(
      warns.some((w) => w.includes("bağlanılamadı")),
      JSON.stringify(warns),
    );
    // The list stays as it was.
    assert.equal((await rows(page)).length, 3);

    writeFileSync(gate, "");
    await page.getByText("Çekirdeğe ulaşılamıyor").waitFor({ state: "detached", timeout: 15_000 });
    await rowByName(page, "Kapı").locator(".name").click();
    await waitFor(async () => (await rows(page)).find((r) => r.name === "Kapı")?.state === "playing", {
      what: "Kapı playing",
    });
    await s.rpc("stop_all");
    assert.deepEqual(s.pageErrors, []);
  });
});
