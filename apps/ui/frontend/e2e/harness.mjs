// Starts a real tulmo-core on the virtual audio backend and a real
// `tulmo-ui --test-bridge` in a private set of folders, and Debian's
// chromium through playwright-core; helpers to speak to the core directly.

import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const binDir = path.resolve(process.env.TULMO_BUILD_BIN ?? path.join(here, "../../../../build/test/bin"));
// The build's test tools (make-vc-model, …), beside the programs' folder.
export const testToolsDir = path.resolve(process.env.TULMO_TEST_TOOLS_BIN ?? path.join(binDir, "../tests"));

export function which(name) {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    const p = path.join(dir, name);
    try {
      execFileSync("test", ["-x", p]);
      return p;
    } catch {
      // not here
    }
  }
  throw new Error(`${name} not found on PATH`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(fn, { timeout = 5000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await sleep(interval);
  }
}

// One JSON-RPC call on a fresh connection.
export function rpcCall(socketPath, method, params = null, timeout = 5000) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(socketPath);
    let buf = "";
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error(`${method}: no reply`));
    }, timeout);
    sock.on("error", (e) => {
      clearTimeout(timer);
      reject(e);
    });
    sock.on("connect", () => sock.write(JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }) + "\n"));
    sock.on("data", (d) => {
      buf += d.toString("utf8");
      const nl = buf.indexOf("\n");
      if (nl < 0) return;
      clearTimeout(timer);
      sock.end();
      const reply = JSON.parse(buf.slice(0, nl));
      if (reply.error) reject(Object.assign(new Error(reply.error.message), reply.error));
      else resolve(reply.result);
    });
  });
}

// A subscribed connection collecting the events' params.
export async function subscribe(socketPath) {
  const sock = net.connect(socketPath);
  await once(sock, "connect");
  const events = [];
  const arrivals = [];
  let buf = "";
  let first = true;
  sock.on("data", (d) => {
    buf += d.toString("utf8");
    let nl;
    while ((nl = buf.indexOf("\n")) >= 0) {
      const line = buf.slice(0, nl);
      buf = buf.slice(nl + 1);
      if (first) {
        first = false;
        continue;
      }
      try {
        events.push(JSON.parse(line).params ?? null);
        arrivals.push(performance.timeOrigin + performance.now());
      } catch {
        // not a value
      }
    }
  });
  sock.write(JSON.stringify({ jsonrpc: "2.0", id: 1, method: "events.subscribe" }) + "\n");
  await waitFor(() => !first, { what: "subscription reply" });
  return { events, arrivals, close: () => sock.destroy() };
}

function readLineFrom(stream, pattern, timeout, what) {
  return new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}; output so far:\n${buf}`)), timeout);
    const onData = (d) => {
      buf += d.toString("utf8");
      for (const line of buf.split("\n")) {
        const m = pattern.exec(line);
        if (m) {
          clearTimeout(timer);
          stream.off("data", onData);
          resolve(m);
          return;
        }
      }
    };
    stream.on("data", onData);
  });
}

export function sox(file, seconds, freq = 440) {
  execFileSync("sox", [
    "-n",
    "-r",
    "48000",
    "-c",
    "2",
    "-b",
    "16",
    file,
    "synth",
    String(seconds),
    "sine",
    String(freq),
    "vol",
    "0.5",
  ]);
  return file;
}

export class Session {
  constructor() {
    this.root = mkdtempSync(path.join(tmpdir(), "tulmo-ui-e2e-"));
    for (const sub of ["data", "run", "tmp", "xdg-data", "xdg-config", "xdg-state", "xdg-cache", "home", "files"]) {
      mkdirSync(path.join(this.root, sub), { recursive: true });
      chmodSync(path.join(this.root, sub), 0o700);
    }
    const config = path.join(this.root, "audio.json");
    writeFileSync(
      config,
      JSON.stringify({
        devices: [
          { id: "spk", flow: "render", name: "Test Hoparlör", default: true },
          { id: "mic", flow: "capture", name: "Test Mikrofon", default: true },
          { id: "vmic", flow: "render", name: "Tulmo Mikrofon Girişi" },
        ],
      }),
    );
    this.socket = path.join(this.root, "core.sock");
    const env = {};
    for (const [k, v] of Object.entries(process.env)) {
      if (!k.startsWith("TULMO_") && k !== "DISPLAY" && k !== "WAYLAND_DISPLAY") env[k] = v;
    }
    // The protocol checks' record mode reaches every core a run starts.
    if (process.env.TULMO_PROTOCOL_RECORD) env.TULMO_PROTOCOL_RECORD = process.env.TULMO_PROTOCOL_RECORD;
    this.env = {
      ...env,
      TULMO_AUDIO_BACKEND: "virtual",
      TULMO_AUDIO_VIRTUAL_CONFIG: config,
      TULMO_DATA_DIR: path.join(this.root, "data"),
      TULMO_PIPE: this.socket,
      TULMO_TOOLS_DIR: path.join(this.root, "tools"),
      XDG_RUNTIME_DIR: path.join(this.root, "run"),
      XDG_DATA_HOME: path.join(this.root, "xdg-data"),
      XDG_CONFIG_HOME: path.join(this.root, "xdg-config"),
      XDG_STATE_HOME: path.join(this.root, "xdg-state"),
      XDG_CACHE_HOME: path.join(this.root, "xdg-cache"),
      TMPDIR: path.join(this.root, "tmp"),
      HOME: path.join(this.root, "home"),
    };
    this.procs = [];
  }

  file(name) {
    return path.join(this.root, "files", name);
  }

  // Tests that are not about the wizard start with it done: on a fresh data
  // folder the frame would show it over every screen.
  // Unless a test is about them, the tour, the smoothness notice and the
  // lite look stay out of the way: Chromium here draws in software.
  // `exe`: another tulmo-core (a copy with a stand-in beside it).
  async startCore({
    readyTimeout = 15000,
    wizardDone = true,
    prefs = { tourSeen: 4, perfNoticed: true, perf: "high" },
    exe,
  } = {}) {
    const core = spawn(exe ?? path.join(binDir, "tulmo-core"), [], {
      env: this.env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    this.core = core;
    this.procs.push(core);
    this.coreLog = "";
    core.stderr.on("data", (d) => (this.coreLog += d.toString("utf8")));
    // A core that aborts (a test build finds its reply differs from the
    // protocol's description) says why here, not only as calls without replies.
    core.on("exit", (_code, signal) => {
      if (signal === "SIGABRT") process.stderr.write(`tulmo-core aborted:\n${this.coreLog.slice(-2000)}\n`);
    });
    await readLineFrom(core.stderr, /^(?:\d\d:\d\d:\d\d )?hazır$/, readyTimeout, 'the core\'s "hazır"');
    // Plays at random moments must not meet the spam guard.
    const settings = await this.rpc("settings.get");
    await this.rpc("settings.set", { ...settings, spam_guard: false });
    if (wizardDone) await this.rpc("ui.set", { key: "ui.wizard_done", value: true });
    if (prefs) await this.rpc("ui.set", { key: "ui.prefs", value: prefs });
    return core;
  }

  // `helper`: the text of a stand-in tulmo-helper script, put beside a copy
  // of tulmo-ui (the UI runs the helper from its own folder).
  // `args`: further switches ("--overlay" for the overlay's bridge).
  async startUi({ helper, args = [] } = {}) {
    let exe = path.join(binDir, "tulmo-ui");
    if (helper !== undefined) {
      const dir = path.join(this.root, "ui-bin");
      mkdirSync(dir, { recursive: true });
      copyFileSync(exe, path.join(dir, "tulmo-ui"));
      chmodSync(path.join(dir, "tulmo-ui"), 0o755);
      writeFileSync(path.join(dir, "tulmo-helper"), helper, { mode: 0o755 });
      exe = path.join(dir, "tulmo-ui");
    }
    const ui = spawn(exe, [...args, "--test-bridge"], { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
    this.ui = ui;
    this.procs.push(ui);
    this.uiLog = "";
    ui.stderr.on("data", (d) => (this.uiLog += d.toString("utf8")));
    const m = await readLineFrom(
      ui.stdout,
      /^(http:\/\/127\.0\.0\.1:(\d+)\/)#t=([0-9a-f]{64})$/,
      15000,
      "the bridge address",
    );
    this.base = m[1];
    this.url = m[0];
    this.token = m[3];
    return ui;
  }

  rpc(method, params = null) {
    return rpcCall(this.socket, method, params);
  }

  // A request to the bridge itself (the /test endpoints).
  async bridge(pathname, { method = "GET", body, headers = {} } = {}) {
    const res = await fetch(this.base + pathname.replace(/^\//, ""), {
      method,
      headers: {
        "X-Tulmo-Token": this.token,
        ...(body !== undefined ? { "Content-Type": "application/json" } : {}),
        ...headers,
      },
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    return { status: res.status, headers: res.headers, text, json: () => JSON.parse(text) };
  }

  async seed() {
    const paths = [
      sox(this.file("Işık.wav"), 3, 440),
      sox(this.file("Kapı.wav"), 3, 550),
      sox(this.file("Alkış.wav"), 3, 660),
    ];
    const reply = await this.rpc("sounds.import", { paths });
    if (reply.added.length !== 3) throw new Error(`seed: ${JSON.stringify(reply)}`);
    this.sounds = Object.fromEntries(reply.added.map((s) => [s.name, s]));
    return this.sounds;
  }

  // A library test's usual start: the core with the three seeded sounds
  // (`core`: the options of `startCore`), `afterSeed()` run once they are
  // in, the window's language stored when `lang` is given, then the UI and
  // its page showing the three rows. Returns the page.
  async openSeededLibrary({ lang, core, afterSeed } = {}) {
    await this.startCore(core);
    await this.seed();
    if (afterSeed) await afterSeed();
    if (lang) await this.rpc("ui.set", { key: "ui.lang", value: lang });
    await this.startUi();
    const page = await this.openPage();
    await waitFor(async () => (await rows(page)).length === 3, { what: "three rows" });
    return page;
  }

  // `locale`: the browser's language and region (Turkish unless a test is
  // about another one). `prepare(page)` runs before the page is loaded
  // (routes, init scripts).
  async openPage(query = "", { userAgent, locale = "tr-TR", prepare } = {}) {
    this.browser = await chromium.launch({
      executablePath: which("chromium"),
      headless: true,
      args: [
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--disable-quic",
        "--no-sandbox",
      ],
    });
    const context = await this.browser.newContext({
      viewport: { width: 1100, height: 700 },
      locale,
      ...(userAgent ? { userAgent } : {}),
    });
    this.page = await context.newPage();
    this.pageErrors = [];
    this.page.on("pageerror", (e) => this.pageErrors.push(e));
    const url = query ? this.url.replace("/#", `/${query}#`) : this.url;
    if (prepare) await prepare(this.page);
    await this.page.goto(url);
    return this.page;
  }

  async close() {
    try {
      await this.browser?.close();
    } catch {
      // already gone
    }
    // A core the UI started itself is no child of ours.
    await this.rpc("core.shutdown").catch(() => {});
    for (const p of this.procs.reverse()) {
      if (p.exitCode === null && p.signalCode === null) {
        p.kill("SIGINT");
        const t = setTimeout(() => p.kill("SIGKILL"), 5000);
        await once(p, "exit").catch(() => {});
        clearTimeout(t);
      }
    }
    if (!process.env.TULMO_E2E_KEEP) rmSync(this.root, { recursive: true, force: true });
  }
}

// The page's rows as {name, state} in their order.
export async function rows(page) {
  return page.$$eval(".list .row", (els) =>
    els
      .map((e) => ({
        top: e.getBoundingClientRect().top,
        name: e.querySelector(".name, .rename")?.textContent ?? "",
        state: e.getAttribute("data-state"),
        id: Number(e.getAttribute("data-sound-id")),
      }))
      .sort((a, b) => a.top - b.top)
      .map(({ name, state, id }) => ({ name, state, id })),
  );
}

// The row whose name is exactly `name`.
export function rowByName(page, name) {
  return page.locator(".list .row").filter({
    has: page.locator(".name", { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) }),
  });
}

export const kWindowsAgent =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36";

// Stand-in helpers: they read the reply file after "--result".
const kResultArg = 'while [ "$#" -gt 0 ]; do [ "$1" = --result ] && out="$2"; shift; done';
export const kHelperExits1 = "#!/bin/sh\nexit 1\n";
export const kHelperRefuses = `#!/bin/sh\n${kResultArg}\nprintf '{"ok":false,"error":"kurulum reddedildi"}' > "$out"\n`;
export function helperWaitingFor(file) {
  return `#!/bin/sh\n${kResultArg}\nwhile [ ! -e '${file}' ]; do sleep 0.05; done\nprintf '{"ok":true}' > "$out"\n`;
}
