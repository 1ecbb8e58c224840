// The translator's downloads for browser tests: the fake maker service with
// the engine's zip (the stand-in llama-server inside) and a 1 MiB base
// model, the override file that points the core at them, and the speech
// parts already in the tools folder, so that a set-up fetches only the
// translator's own files.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";

import { binDir } from "./harness.mjs";
import { startFake } from "./fake_maker.mjs";

export const kBaseModel = "translategemma-4b-it.Q4_K_M.gguf";
export const kSmallModel = 1_048_576;
export const kSttFiles = [
  "whisper-cli",
  "libwhisper.so.1",
  "libggml.so.0",
  "libggml-base.so.0",
  "libggml-cpu-alderlake.so",
  "libggml-cpu-cannonlake.so",
  "libggml-cpu-cascadelake.so",
  "libggml-cpu-haswell.so",
  "libggml-cpu-icelake.so",
  "libggml-cpu-sandybridge.so",
  "libggml-cpu-skylakex.so",
  "libggml-cpu-sse42.so",
  "libggml-cpu-x64.so",
];
// Every speech model the plan may ask for, as sparse files of their sizes.
export const kSttModels = {
  "ggml-base-q5_1.bin": 59_707_625,
  "ggml-small-q5_1.bin": 190_085_487,
  "ggml-large-v3-turbo-q5_0.bin": 574_041_195,
};

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

export function fakeLlamaServer() {
  const p = process.env.TULMO_FAKE_LLAMA_SERVER ?? path.resolve(binDir, "../tests/fake-llama-server");
  if (!existsSync(p))
    throw new Error(`the stand-in llama-server is missing (${p}): build the target fake-llama-server`);
  return p;
}

// Prepares `s` (a Session before its core starts); returns the fake service.
export async function translatorWorld(s) {
  const dir = path.join(s.root, "fake");
  const fake = await startFake(dir, {});
  const zip = path.join(dir, "llama.zip");
  const script = [
    "import sys, zipfile",
    "with zipfile.ZipFile(sys.argv[1], 'w') as z:",
    "    z.write(sys.argv[2], 'build/bin/llama-server')",
    "    for n in ['libllama.so', 'libggml-base.so', 'libggml-vulkan.so', 'llama-cli']:",
    "        z.writestr('build/bin/' + n, 'placeholder ' + n)",
    "    z.writestr('LICENSE', 'MIT')",
  ].join("\n");
  execFileSync("python3", ["-c", script, zip, fakeLlamaServer()]);
  const model = path.join(dir, kBaseModel);
  writeFileSync(model, Buffer.alloc(kSmallModel, "m"));
  const overrides = path.join(s.root, "overrides.json");
  writeFileSync(
    overrides,
    JSON.stringify({
      llama_archive_url: `${fake.base}/tools/llama.zip`,
      llama_archive_bytes: readFileSync(zip).length,
      mt_models_base: `${fake.base}/tools`,
      mt_model_bytes: { fast: kSmallModel },
      pins: { "llama.zip": sha256(zip), [kBaseModel]: sha256(model) },
    }),
  );
  s.env.TULMO_TEST_OVERRIDES = overrides;
  const tools = s.env.TULMO_TOOLS_DIR;
  mkdirSync(path.join(tools, "whisper"), { recursive: true, mode: 0o700 });
  mkdirSync(path.join(tools, "models"), { recursive: true, mode: 0o700 });
  for (const f of kSttFiles) writeFileSync(path.join(tools, "whisper", f), "placeholder");
  for (const [name, size] of Object.entries(kSttModels)) {
    const f = path.join(tools, "models", name);
    writeFileSync(f, "m");
    truncateSync(f, size);
  }
  return { fake, modelPath: `/tools/${kBaseModel}`, llamaDir: path.join(tools, "llama") };
}
