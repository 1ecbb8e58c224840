#!/usr/bin/env python3
"""Import speed of the real tulmo-core, per file, against the floor of what
an import cannot avoid.

N distinct short WAV files (seeded noise, 48 kHz stereo 16-bit) are made in
a temporary folder; then, in the same run:

  floor  each file copied into a store folder, the copy fsynced, and one
         row inserted into a WAL database (synchronous FULL, one
         transaction per file): what any import that keeps its files and
         its rows safe has to pay; run before and after the core, and
         the two averaged;
  core   one "sounds.import" of all N paths to a freshly started tulmo-core
         (its own data folder), timed from the request to its reply.

Prints per-file milliseconds and the ratio core / floor as a ROW line for
scripts/bench.

Usage: import_e2e.py BIN_DIR [--files N] [--seconds S] [--perf FILE]
  --perf FILE  record the core with `perf record -g` during the import
               (perf report -i FILE shows where the time went).
"""

import argparse
import json
import os
import random
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000


def make_files(folder, n, seconds):
    frames = int(RATE * seconds)
    rng = random.Random(29)
    # One block of noise, shifted per file: every file differs in content
    # (and so in hash) without generating N blocks of random numbers.
    noise = [rng.randint(-8000, 8000) for _ in range(2 * frames + n)]
    paths = []
    for i in range(n):
        path = os.path.join(folder, "ses-%05d.wav" % i)
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(struct.pack("<%dh" % (2 * frames), *noise[i:i + 2 * frames]))
        paths.append(path)
    return paths


def floor(paths, root, tag):
    store = os.path.join(root, "floor-store-" + tag)
    os.makedirs(store)
    db = sqlite3.connect(os.path.join(root, "floor-%s.db" % tag), isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = FULL")
    db.execute("CREATE TABLE sounds (id INTEGER PRIMARY KEY, path TEXT UNIQUE, name TEXT,"
               " size INTEGER, hash TEXT)")
    t0 = time.perf_counter()
    for i, src in enumerate(paths):
        dst = os.path.join(store, "%016x.wav" % i)
        shutil.copyfile(src, dst)
        fd = os.open(dst, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        db.execute("BEGIN")
        db.execute("INSERT INTO sounds (path, name, size, hash) VALUES (?, ?, ?, ?)",
                   (dst, os.path.basename(src), os.path.getsize(dst), "%064x" % i))
        db.execute("COMMIT")
    took = time.perf_counter() - t0
    db.close()
    return took


class Core:
    def __init__(self, bin_dir, root):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("TULMO_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for sub in ("data", "run", "tmp", "xdg-data", "xdg-config", "xdg-cache", "tools"):
            os.makedirs(os.path.join(root, sub), mode=0o700)
        env.update({
            "TULMO_DATA_DIR": os.path.join(root, "data"),
            "TULMO_PIPE": os.path.join(root, "core.sock"),
            "TULMO_TOOLS_DIR": os.path.join(root, "tools"),
            "XDG_RUNTIME_DIR": os.path.join(root, "run"),
            "TMPDIR": os.path.join(root, "tmp"),
            "XDG_DATA_HOME": os.path.join(root, "xdg-data"),
            "XDG_CONFIG_HOME": os.path.join(root, "xdg-config"),
            "XDG_CACHE_HOME": os.path.join(root, "xdg-cache"),
        })
        self.log = open(os.path.join(root, "core.out"), "wb")
        self.proc = subprocess.Popen([os.path.join(bin_dir, "tulmo-core")], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.sock = None
        deadline = time.monotonic() + 20
        while self.sock is None and time.monotonic() < deadline:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(env["TULMO_PIPE"])
                self.sock = s
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
        if self.sock is None:
            raise RuntimeError("tulmo-core did not open its socket")
        self.buf = b""
        self.next_id = 1

    def call(self, method, params=None):
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.sock.sendall((json.dumps(msg) + "\n").encode())
        while True:
            while b"\n" not in self.buf:
                chunk = self.sock.recv(1 << 20)
                if not chunk:
                    raise RuntimeError("core closed the socket")
                self.buf += chunk
            line, self.buf = self.buf.split(b"\n", 1)
            reply = json.loads(line)
            if reply.get("id") == rid:
                if "error" in reply:
                    raise RuntimeError("%s" % reply["error"])
                return reply["result"]

    def close(self):
        try:
            self.call("core.shutdown")
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--seconds", type=float, default=0.5)
    ap.add_argument("--perf")
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="tulmo-bench-import-")
    core = perf = None
    try:
        src = os.path.join(root, "src")
        os.makedirs(src)
        paths = make_files(src, args.files, args.seconds)
        # Warm the page cache for both sides alike.
        for p in paths:
            with open(p, "rb") as f:
                f.read()
        floor_before = floor(paths, root, "before")

        core = Core(args.bin_dir, os.path.join(root, "core"))
        core.call("ping")
        if args.perf:
            perf = subprocess.Popen(["perf", "record", "-g", "-o", args.perf, "-p",
                                     str(core.proc.pid)], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(0.5)  # perf attaches before the work starts
        t0 = time.perf_counter()
        result = core.call("sounds.import", {"paths": paths})
        core_s = time.perf_counter() - t0
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait()
        # The floor again after the import, so that a machine busier in one
        # half of the run weighs on both sides alike.
        floor_s = (floor_before + floor(paths, root, "after")) / 2
        if result["errors"] or len(result["added"]) != len(paths):
            print("import failed: %d added, errors %s" % (len(result["added"]),
                                                          result["errors"][:3]))
            return 1

        n = len(paths)
        ours, ref = 1000 * core_s / n, 1000 * floor_s / n
        print("import of %d files of %.1f s: core %.2f ms a file, copy+fsync+insert %.2f ms a file"
              % (n, args.seconds, ours, ref))
        ratio = ours / ref
        print("ROW\timport per file vs copy+fsync+insert\t%.2f ms\t%.2f ms\t%.2f\t<= 3\t%s" % (
            ours, ref, ratio, "yes" if ratio <= 3 else "NO"))
        return 0
    finally:
        if core:
            core.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
