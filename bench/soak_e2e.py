#!/usr/bin/env python3
"""The soak run: the real tulmo-core on a private PulseAudio with the virtual
microphone, under a mixed load for a given time (default 10 minutes):

  - a sound played every 300 ms (to the microphone, the speakers, both);
  - a fresh WAV imported every 5 s, the oldest import removed and purged
    from the trash once six are in, so the library stays the same size;
  - a sound renamed and its volume changed every 2 s, the settings written
    back with another microphone volume every 3 s;
  - an events subscriber reading everything it is sent;
  - read-only clients (4 by default) sending a seeded mix of good and
    malformed requests as fast as they are answered;
  - "status" every 100 ms on its own connection, timed.

It prints the core's resident memory and open descriptors at the start, after
the first minute and at the end, the underruns each stream counted (from the
core's log, written when a stream closes) beside those of a reference in
the same state on the same server for the same time, per stream and per
minute: for a stream fed from memory a `pacat` with the same 10 ms buffer
(fed from /dev/zero, so it underruns only when the machine is too busy to
serve it; its count minute by minute too), for the microphone route's output,
which is fed as the microphone's packets come, the server's own
module-loopback from the same microphone to the same sink at 1 ms; and
the p50/p99 of "status", then "ROW" lines for scripts/bench. Goals: memory
and descriptors at the end at most 1.1 x their value after the first minute;
no stream of the core running dry more often than the reference stream in the
same minutes (0 on a quiet machine, where the reference counts none); every
request answered.

Usage: soak_e2e.py BIN_DIR [--minutes M] [--clients N]
"""

import argparse
import json
import os
import random
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_e2e import (Core, LoopbackRef, Pulse, RefStream, core_underruns,  # noqa: E402
                         percentile)

RATE = 48000


def write_wav(path, seed, seconds=0.3):
    """A short tone of its own pitch, so every import is a distinct file."""
    rnd = random.Random(seed)
    freq = 200 + rnd.random() * 2000
    n = int(RATE * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        step = 2 * 3.141592653589793 * freq / RATE
        import math
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * step))) for i in range(n)))


def proc_figures(pid):
    rss_kb = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss_kb = int(line.split()[1])
    fds = len(os.listdir("/proc/%d/fd" % pid))
    threads = len(os.listdir("/proc/%d/task" % pid))
    return rss_kb / 1024.0, fds, threads


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.failures = []

    def ok(self, n=1):
        with self.lock:
            self.requests += n

    def fail(self, what):
        with self.lock:
            self.failures.append(what)


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.settimeout(10)
    return s


def read_line(sock, buf):
    while b"\n" not in buf[0]:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the core closed the connection")
        buf[0] += chunk
    line, buf[0] = buf[0].split(b"\n", 1)
    return line


READ_ONLY = ["ping", "status", "sounds.list", "categories.list", "settings.get", "ui.get",
             "trash.list", "voice.state", "voice.presets", "devices.render", "record.state"]


def fuzz_line(rnd, ids):
    """One request line: mostly well formed, some with wrong or odd members,
    some not JSON at all. Every one of them must get exactly one reply."""
    rid = rnd.randint(1, 1 << 30)
    kind = rnd.random()
    if kind < 0.5:
        return json.dumps({"jsonrpc": "2.0", "id": rid, "method": rnd.choice(READ_ONLY)})
    if kind < 0.7:
        params = rnd.choice([{"id": rnd.choice(ids + [-1, 0, 1 << 40])},
                             {"id": "x"}, [1, 2], {"id": None, "buckets": rnd.randint(-5, 5000)},
                             {"x" * rnd.randint(1, 300): [None] * rnd.randint(0, 50)}])
        method = rnd.choice(["sounds.peaks", "sounds.layers", "status", "ping", "nope.nothing",
                             "voice.meter"])
        return json.dumps({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
    if kind < 0.85:
        base = json.dumps({"jsonrpc": "2.0", "id": rid, "method": rnd.choice(READ_ONLY)})
        cut = rnd.randint(1, len(base) - 1)
        return base[:cut] + rnd.choice(["", "}", "\"", "[", "\\u00", "ğüş"]) + \
            '", "id": %d}' % rid
    return json.dumps({"jsonrpc": "2.0", "id": rid, "method": "sounds.peaks",
                       "params": {"id": rnd.choice(ids), "buckets": rnd.randint(1, 4000)}})


def read_only_client(path, seed, stop, stats, ids):
    rnd = random.Random(seed)
    try:
        sock = connect(path)
        buf = [b""]
        while not stop.is_set():
            sock.sendall((fuzz_line(rnd, ids) + "\n").encode())
            read_line(sock, buf)
            stats.ok()
        sock.close()
    except Exception as e:  # noqa: BLE001
        stats.fail("read-only client: %s" % e)


def subscriber(path, stop, stats):
    try:
        sock = connect(path)
        sock.sendall(b'{"jsonrpc":"2.0","id":1,"method":"events.subscribe"}\n')
        sock.settimeout(0.5)
        while not stop.is_set():
            try:
                if not sock.recv(65536):
                    stats.fail("subscriber: the core closed the connection")
                    return
            except socket.timeout:
                pass
        sock.close()
    except Exception as e:  # noqa: BLE001
        stats.fail("subscriber: %s" % e)


def status_timer(path, stop, stats, delays):
    try:
        sock = connect(path)
        buf = [b""]
        rid = 0
        while not stop.is_set():
            rid += 1
            t0 = time.monotonic()
            sock.sendall(b'{"jsonrpc":"2.0","id":%d,"method":"status"}\n' % rid)
            read_line(sock, buf)
            delays.append((time.monotonic() - t0) * 1000.0)
            stats.ok()
            time.sleep(0.1)
        sock.close()
    except Exception as e:  # noqa: BLE001
        stats.fail("status: %s" % e)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--minutes", type=float, default=10.0)
    ap.add_argument("--clients", type=int, default=4)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="tulmo-bench-soak-")
    pulse = Pulse()
    core = None
    stop = threading.Event()
    threads = []
    ref = None
    try:
        core = Core(args.bin_dir, pulse.env, root)
        pid = core.proc.pid
        core.call("settings.set", {"spam_guard": False})
        files = []
        for i in range(5):
            p = os.path.join(root, "base%d.wav" % i)
            write_wav(p, 1000 + i, seconds=0.4)
            files.append(p)
        added = core.call("sounds.import", {"paths": files})
        ids = [s["id"] for s in added["added"]]
        time.sleep(1.5)  # the route opens its streams

        stats = Stats()
        status_d = []
        path = core.env["TULMO_PIPE"]
        threads.append(threading.Thread(target=subscriber, args=(path, stop, stats)))
        threads.append(threading.Thread(target=status_timer, args=(path, stop, stats, status_d)))
        for c in range(args.clients):
            threads.append(threading.Thread(target=read_only_client,
                                            args=(path, 7000 + c, stop, stats, list(ids))))
        for t in threads:
            t.daemon = True
            t.start()

        # The reference stream: what the machine's load alone does to a
        # render stream of the core's buffer size.
        ref = RefStream(pulse.env, root, "tulmo_speakers", fmt="float32le")
        # The microphone route's output is fed as the microphone's packets
        # come, so it runs dry when they come late, which a stream fed from
        # a file never does: its reference is the server's own loopback from
        # the same microphone to the same sink.
        loop = LoopbackRef(pulse)

        start_fig = proc_figures(pid)
        minute_fig = None
        began = time.monotonic()
        end = began + args.minutes * 60
        next_play = next_import = next_edit = next_settings = began
        imported = []
        n = 0
        targets = ["mic", "speaker", "both"]
        while time.monotonic() < end:
            now = time.monotonic()
            if minute_fig is None and now - began >= min(60.0, args.minutes * 30):
                minute_fig = proc_figures(pid)
            try:
                if now >= next_play:
                    core.call("play", {"id": ids[n % len(ids)], "target": targets[n % 3]})
                    n += 1
                    next_play += 0.3
                    stats.ok()
                if now >= next_import:
                    p = os.path.join(root, "imp%d.wav" % n)
                    write_wav(p, n)
                    r = core.call("sounds.import", {"paths": [p]})
                    if r.get("errors"):
                        stats.fail("import: %s" % r["errors"])
                    imported += [s["id"] for s in r["added"]]
                    os.unlink(p)  # the library keeps its own copy
                    if len(imported) > 6:
                        core.call("sounds.remove", {"id": imported.pop(0)})
                        core.call("trash.purge", {})
                    next_import += 5.0
                    stats.ok()
                if now >= next_edit:
                    sid = ids[n % len(ids)]
                    core.call("sounds.update", {"id": sid, "name": "soak %d" % n,
                                                "volume": 0.5 + (n % 5) / 10.0})
                    next_edit += 2.0
                    stats.ok()
                if now >= next_settings:
                    s = core.call("settings.get")
                    s["mic_volume"] = 0.8 + (n % 4) / 10.0
                    core.call("settings.set", s)
                    next_settings += 3.0
                    stats.ok()
            except Exception as e:  # noqa: BLE001
                stats.fail("driver: %s" % e)
            time.sleep(0.01)
        end_fig = proc_figures(pid)
        minute_fig = minute_fig or start_fig
        ref_underruns = ref.finish()
        loop_underruns, _ = loop.finish()
        stop.set()
        for t in threads:
            t.join(15)

        core.close()
        core = None
        underruns = core_underruns(os.path.join(root, "data", "core.log"), paced=True)

        print("soak: %.1f min, %d requests answered, %d plays, %d failures" % (
            args.minutes, stats.requests, n, len(stats.failures)))
        for f in stats.failures[:10]:
            print("  failure:", f)
        for label, fig in [("start", start_fig), ("after 1 min", minute_fig), ("end", end_fig)]:
            print("%-12s RSS %7.1f MB  descriptors %4d  threads %3d" % ((label,) + fig))
        def label(stream, paced):
            return stream + (" (paced by the microphone)" if paced else "")

        print("underruns: %s; reference pacat (10 ms, same server): %d; module-loopback "
              "(1 ms, microphone to tulmo_mic_sink): %d" % (
                  ", ".join("%s %d" % (label(n, p), c) for n, c, p in underruns)
                  or "none logged", ref_underruns, loop_underruns))
        print("underruns per minute: %s; the pacat's minute by minute: %s; the loopback's %.1f" % (
            ", ".join("%s %.1f" % (label(n, p), c / args.minutes) for n, c, p in underruns)
            or "none",
            " ".join(str(c) for c in ref.per_minute(args.minutes)), loop_underruns / args.minutes))
        print("status: n=%d p50 %.2f ms p99 %.2f ms" % (
            len(status_d), percentile(status_d, 50), percentile(status_d, 99)))

        def row(fig, ours, ref, unit, goal, ok):
            ratio = ours / ref if ref else float("nan")
            print("ROW\t%s\t%.1f%s\t%.1f%s\t%.2f\t%s\t%s" % (
                fig, ours, unit, ref, unit, ratio, goal, "yes" if ok else "NO"))

        row("soak RSS end vs after 1 min", end_fig[0], minute_fig[0], " MB", "<= 1.1",
            end_fig[0] <= 1.1 * minute_fig[0])
        row("soak descriptors end vs after 1 min", end_fig[1], minute_fig[1], "", "<= 1.1",
            end_fig[1] <= 1.1 * minute_fig[1])
        # Each of the core's streams against the reference in its state in the
        # same minutes: a loaded machine runs both dry now and then; on a
        # quiet one the reference counts none and neither may the core.
        # Two of the core's streams may go to the same device: each is told
        # apart by its place among those of that name.
        named, seen = [], {}
        for stream, count, paced in underruns:
            seen[stream] = seen.get(stream, 0) + 1
            total_of_name = sum(1 for s, _, _ in underruns if s == stream)
            named.append(("%s #%d" % (stream, seen[stream]) if total_of_name > 1 else stream,
                          count, paced))
        for stream, count, paced in named or [("all streams", 0, False)]:
            ref_name, ref_count = (("module-loopback 1 ms", loop_underruns) if paced else
                                   ("pacat 10 ms", ref_underruns))
            print("ROW\tsoak underruns %s (ref: %s)\t%d (%.1f/min)\t%d (%.1f/min)\t%s"
                  "\t<= ref, 0 quiet\t%s" % (
                      label(stream, paced), ref_name, count, count / args.minutes, ref_count,
                      ref_count / args.minutes,
                      "%.2f" % (count / ref_count) if ref_count else "-",
                      "yes" if count <= ref_count else "NO"))
        print("ROW\tsoak failed requests\t%d\t0\t-\t0\t%s" % (
            len(stats.failures), "yes" if not stats.failures else "NO"))
        p99 = percentile(status_d, 99)
        print("ROW\tsoak status p99\t%.2f ms\t100 ms\t%.2f\t-\tyes" % (p99, p99 / 100.0))
        return 0
    finally:
        stop.set()
        if ref:
            ref.finish()
        if core:
            core.close()
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
