// The fake maker service for browser tests: started on 127.0.0.1 with its
// state, request log and scenarios in a folder.

import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeMaker = path.resolve(here, "../../../../tests/fake-maker/fake_maker.py");

// The fake reads these files at every request: a rename never shows one half written.
function writeWhole(file, value) {
  writeFileSync(`${file}.tmp`, JSON.stringify(value));
  renameSync(`${file}.tmp`, file);
}

export async function startFake(dir, state) {
  mkdirSync(dir, { recursive: true });
  const files = {
    cloud: path.join(dir, "cloud-state.json"),
    log: path.join(dir, "requests.log"),
    scenarios: path.join(dir, "scenarios.json"),
  };
  writeFileSync(files.cloud, JSON.stringify(state));
  writeFileSync(files.log, "");
  writeFileSync(files.scenarios, "{}");
  const proc = spawn(
    "python3",
    [fakeMaker, "--root", dir, "--cloud", files.cloud, "--log", files.log, "--scenarios", files.scenarios],
    {
      stdio: ["pipe", "pipe", "inherit"],
    },
  );
  const port = await new Promise((resolve, reject) => {
    let buf = "";
    proc.stdout.on("data", (d) => {
      buf += d.toString();
      const nl = buf.indexOf("\n");
      if (nl >= 0) resolve(Number(buf.slice(0, nl)));
    });
    proc.once("exit", () => reject(new Error("fake maker ended")));
  });
  const requests = () =>
    readFileSync(files.log, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l));
  return {
    proc,
    base: `http://127.0.0.1:${port}`,
    requests,
    scenarios: (v) => writeWhole(files.scenarios, v),
    setState: (v) => writeWhole(files.cloud, v),
    // Serves `bytes` (a Buffer) at `where` with the image type `type`.
    picture: async (where, bytes, type = "image/png") => {
      const res = await fetch(`http://127.0.0.1:${port}/test/picture?path=${encodeURIComponent(where)}`, {
        method: "POST",
        headers: { "Content-Type": type },
        body: bytes,
      });
      if (res.status !== 200) throw new Error(`picture ${where}: ${res.status}`);
    },
    stop: () => proc.stdin.end(),
  };
}
