// The speech-to-text engine already installed for browser tests: the
// stand-in whisper-cli (scripted by its control file) and sparse models of
// the sizes the core expects, in a Session's tools folder.

import { copyFileSync, existsSync, mkdirSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";

import { binDir } from "./harness.mjs";
import { kSttFiles, kSttModels } from "./translator_world.mjs";

function fakeWhisper() {
  const p = process.env.TULMO_FAKE_WHISPER_CLI ?? path.resolve(binDir, "../tests/fake-whisper-cli");
  if (!existsSync(p)) throw new Error(`the stand-in whisper-cli is missing (${p}): build the target fake-whisper-cli`);
  return p;
}

// The speech engine and its models already installed, the engine being the
// stand-in that answers what `control` says.
export function sttTools(s) {
  const tools = s.env.TULMO_TOOLS_DIR;
  const whisper = path.join(tools, "whisper");
  mkdirSync(whisper, { recursive: true, mode: 0o700 });
  mkdirSync(path.join(tools, "models"), { recursive: true, mode: 0o700 });
  for (const f of kSttFiles) {
    if (f === "whisper-cli") copyFileSync(fakeWhisper(), path.join(whisper, f));
    else writeFileSync(path.join(whisper, f), "placeholder");
  }
  for (const [name, size] of Object.entries(kSttModels)) {
    const f = path.join(tools, "models", name);
    writeFileSync(f, "m");
    truncateSync(f, size);
  }
  return (control) => writeFileSync(path.join(whisper, "control.json"), JSON.stringify(control));
}
