// A large library for the browser benchmarks, written into a stopped core's
// library.db (made by its first start): `count` links to one tone, inside
// the sound store, where the core keeps them as they are (links elsewhere it
// would try to copy in at its start). `seedLibrary` makes that library.db and
// fills it in one go.
import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";
import path from "node:path";

import { sox } from "../e2e/harness.mjs";

export function seedSounds(s, count, { seconds, name = (i) => `Ses ${i}`, hotkey = () => null }) {
  const links = path.join(s.root, "data", "sounds");
  mkdirSync(links, { recursive: true, mode: 0o700 });
  const tone = sox(path.join(links, "tone.wav"), seconds);
  const sql = ["BEGIN;"];
  for (let i = 1; i <= count; ++i) {
    const p = path.join(links, `ses-${i}.wav`);
    symlinkSync(tone, p);
    const hk = hotkey(i);
    sql.push(
      `INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, source_rate, source_channels, true_peak, added_ms, hotkey) VALUES (${i}, '${p}', '${name(i)}', 'h${i}', 1, ${seconds * 1000}, 48000, 2, 0.5, 1, ${hk === null ? "NULL" : `'${hk}'`});`,
    );
  }
  sql.push("COMMIT;");
  execFileSync("sqlite3", [path.join(s.root, "data", "library.db")], { input: sql.join("\n"), maxBuffer: 1 << 26 });
}

// A core's first start, to make its library.db, then the core stopped and
// `count` sounds written in (the options of `seedSounds`); the benchmark
// starts it again on them. `core`: the first start's options.
export async function seedLibrary(s, count, { core, ...sounds }) {
  await s.startCore(core);
  s.core.kill("SIGINT");
  await new Promise((r) => s.core.once("exit", r));
  seedSounds(s, count, sounds);
}
