// A private PulseAudio for browser tests, with the options of the C++ test
// daemon: its own folder, no user configuration, an anonymous socket inside
// that folder, null sinks for the speakers, "CABLE Input" and the
// microphone's feed, and a source "Test Mikrofon" remapped over the feed.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import path from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class PulseWorld {
  static async start() {
    const w = new PulseWorld();
    await w.launch();
    return w;
  }

  constructor() {
    this.dir = mkdtempSync("/tmp/tulmo-pulse-");
    this.server = `unix:${path.join(this.dir, "native")}`;
    this.keepalive = [];
  }

  env() {
    return { PULSE_SERVER: this.server };
  }

  pactl(...args) {
    return execFileSync("pactl", args, {
      env: {
        ...process.env,
        HOME: this.dir,
        XDG_CONFIG_HOME: path.join(this.dir, "config"),
        PULSE_SERVER: this.server,
      },
      timeout: 10_000,
    }).toString();
  }

  async launch() {
    const env = {
      PATH: process.env.PATH,
      HOME: this.dir,
      XDG_RUNTIME_DIR: this.dir,
      XDG_CONFIG_HOME: path.join(this.dir, "config"),
      PULSE_RUNTIME_PATH: path.join(this.dir, "runtime"),
      PULSE_STATE_PATH: path.join(this.dir, "state"),
      PULSE_SERVER: this.server,
    };
    this.daemon = spawn(
      "pulseaudio",
      [
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disable-shm=yes",
        "--use-pid-file=no",
        "--system=no",
        "--realtime=no",
        "--high-priority=no",
        `--log-target=file:${path.join(this.dir, "daemon.log")}`,
        "-L",
        `module-native-protocol-unix socket=${path.join(this.dir, "native")} auth-anonymous=1`,
      ],
      { env, stdio: "ignore" },
    );
    for (let i = 0; ; ++i) {
      try {
        this.pactl("info");
        break;
      } catch (e) {
        if (i > 100 || this.daemon.exitCode !== null) throw new Error(`pulseaudio did not answer: ${e.message}`);
        await sleep(50);
      }
    }
    const nullSink = (name, desc) =>
      this.pactl(
        "load-module",
        "module-null-sink",
        `sink_name=${name}`,
        `sink_properties="device.description='${desc}'"`,
      );
    nullSink("tulmo_test_speakers", "Test Hoparlör");
    nullSink("tulmo_test_cable", "CABLE Input");
    nullSink("tulmo_test_mic_feed", "Test Mikrofon Besleme");
    this.pactl(
      "load-module",
      "module-remap-source",
      "source_name=tulmo_test_mic",
      "master=tulmo_test_mic_feed.monitor",
      "source_properties=\"device.description='Test Mikrofon'\"",
    );
    this.pactl("set-default-sink", "tulmo_test_speakers");
    this.pactl("set-default-source", "tulmo_test_mic");
    // A null sink nobody asks a low latency of renders in 2 s blocks; a
    // recorder on each monitor keeps them short.
    const sinks = ["tulmo_test_speakers", "tulmo_test_cable", "tulmo_test_mic_feed"];
    for (const s of sinks) this.pactl("suspend-sink", s, "1");
    for (const s of sinks) {
      this.keepalive.push(
        spawn("pacat", ["--record", `--device=${s}.monitor`, "--latency-msec=10"], {
          env: { ...process.env, HOME: this.dir, PULSE_SERVER: this.server },
          stdio: ["ignore", "ignore", "ignore"],
        }),
      );
    }
    for (let i = 0; i < 200; ++i) {
      if (this.pactl("list", "short", "source-outputs").trim().split("\n").filter(Boolean).length >= sinks.length + 1)
        break;
      await sleep(25);
    }
    for (const s of sinks) this.pactl("suspend-sink", s, "0");
  }

  async stop() {
    for (const p of this.keepalive) p.kill("SIGTERM");
    if (this.daemon && this.daemon.exitCode === null) {
      this.daemon.kill("SIGTERM");
      const t = setTimeout(() => this.daemon.kill("SIGKILL"), 2000);
      await new Promise((r) => this.daemon.once("exit", r));
      clearTimeout(t);
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}
