#!/usr/bin/env python3
"""What an idle core costs: the real tulmo-core on a private PulseAudio with
the virtual microphone, its route live and nothing playing, beside `pacat`
clients holding the same streams on the same server: the same devices with
the buffers the core asks for (the speakers 10 ms, the virtual microphone's
voice 20 ms, the microphone in 2.5 ms packets). The sounds' own stream on
the virtual microphone carries nothing while nothing plays, so it has no
counterpart.

The core and the clients run side by side and are measured over the same
windows (default 6 of 5 s), so a busy spell of the machine falls on both;
CPU is the run time the scheduler counted for every thread
(/proc/PID/task/TID/schedstat, in nanoseconds), not clock ticks.

Besides the ratio it prints, per thread of the core, the CPU share and the
wake-ups per second (voluntary context switches), which shows where an idle
cost comes from.

Usage: idle_e2e.py BIN_DIR [--seconds S] [--windows N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_e2e import Core, Pulse  # noqa: E402

# The buffers the core's streams ask for, in bytes of float stereo (8 bytes a
# frame at 48 kHz): what an equivalent client asks for too.
RENDER_LATENCY = {"tulmo_speakers": 480 * 8, "tulmo_mic_sink": 960 * 8}
CAPTURE_LATENCY = 120 * 8


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def threads(pid):
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            name = open(base + "comm").read().strip()
            ns = int(open(base + "schedstat").read().split()[0])
            switches = 0
            for line in open(base + "status"):
                if line.startswith("voluntary_ctxt_switches:"):
                    switches = int(line.split()[1])
            out[tid] = (name, ns, switches)
        except OSError:
            pass
    return out


def run_ns(pid):
    """Run time of every thread of a process so far, in nanoseconds."""
    return sum(ns for _, ns, _ in threads(pid).values())


def windows(groups, seconds, count):
    """CPU % of one core of each group of processes, summed over `count`
    windows of `seconds` in which all of them run."""
    used = [0] * len(groups)
    elapsed = 0.0
    for _ in range(count):
        before = [sum(run_ns(p) for p in g) for g in groups]
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed += time.monotonic() - t0
        after = [sum(run_ns(p) for p in g) for g in groups]
        used = [u + a - b for u, a, b in zip(used, after, before)]
    return [100.0 * u / 1e9 / elapsed for u in used]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--windows", type=int, default=6)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="tulmo-bench-idle-")
    pulse = Pulse()
    core = None
    refs = []
    try:
        core = Core(args.bin_dir, pulse.env, root)
        time.sleep(2.0)  # the route opens its streams
        # What the core holds open while idle: the same streams for pacat.
        inputs = subprocess.check_output(["pactl", "list", "short", "sink-inputs"],
                                         env=pulse.env).decode()
        outputs = subprocess.check_output(["pactl", "list", "short", "source-outputs"],
                                          env=pulse.env).decode()
        sinks = {l.split("\t")[0]: l.split("\t")[1] for l in subprocess.check_output(
            ["pactl", "list", "short", "sinks"], env=pulse.env).decode().splitlines()}
        sources = {l.split("\t")[0]: l.split("\t")[1] for l in subprocess.check_output(
            ["pactl", "list", "short", "sources"], env=pulse.env).decode().splitlines()}
        pid = core.proc.pid
        # Clients' streams only: a remapped source's own stream on its master
        # belongs to the server's module.
        def clients_streams(text, names):
            return [names.get(c[1]) for c in (l.split("\t") for l in text.splitlines())
                    if len(c) > 3 and c[3] == "protocol-native.c"]
        # One stream a device: the second on the virtual microphone is the
        # sounds' own, idle while nothing plays.
        render = sorted(set(d for d in clients_streams(inputs, sinks) if d))
        capture_core = clients_streams(outputs, sources)
        # The keepers recording the two monitors belong to the server's set-up.
        keepers = {"tulmo_speakers.monitor", "tulmo_mic_feed.monitor"}
        cap = [s for s in capture_core if s and s not in keepers]
        for dev in render:
            refs.append(subprocess.Popen(
                ["pacat", "--playback", "--device=" + dev,
                 "--latency=%d" % RENDER_LATENCY.get(dev, 480 * 8), "--raw",
                 "--format=float32le", "--rate=48000", "--channels=2", "/dev/zero"],
                env=pulse.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for dev in cap:
            refs.append(subprocess.Popen(
                ["pacat", "--record", "--device=" + dev, "--latency=%d" % CAPTURE_LATENCY, "--raw",
                 "--format=float32le", "--rate=48000", "--channels=2"],
                env=pulse.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1.0)
        t_core = threads(pid)
        core_pct, ref_pct = windows([[pid], [p.pid for p in refs]], args.seconds, args.windows)
        t_after = threads(pid)
        span = args.seconds * args.windows
        core_rss = rss_mb(pid)
        ref_rss = sum(rss_mb(p.pid) for p in refs)

        print("core streams: render %s, capture %s" % (render, cap))
        print("idle core: %.2f %% of one core, %.1f MB" % (core_pct, core_rss))
        print("%d pacat streams: %.2f %% of one core, %.1f MB" % (len(refs), ref_pct, ref_rss))
        print("per thread over %.0f s: CPU %%, wake-ups/s" % span)
        rows = []
        for tid, (name, ns, sw) in t_after.items():
            if tid in t_core:
                _, t0, s0 = t_core[tid]
                rows.append((100.0 * (ns - t0) / 1e9 / span, (sw - s0) / span, name))
        for pct, wps, name in sorted(rows, reverse=True):
            if pct >= 0.005 or wps >= 1:
                print("  %-16s %6.2f %%  %7.1f /s" % (name, pct, wps))
        ratio = core_pct / ref_pct if ref_pct > 0 else float("nan")
        print("ROW\tidle core CPU vs pacat streams\t%.2f %%\t%.2f %%\t%.2f\t<= 1.1\t%s" % (
            core_pct, ref_pct, ratio, "yes" if ratio <= 1.1 else "NO"))
        print("ROW\tidle core RSS vs pacat streams\t%.1f MB\t%.1f MB\t%.2f\t-\t-" % (
            core_rss, ref_rss, core_rss / ref_rss if ref_rss else float("nan")))
        return 0
    finally:
        for p in refs:
            p.kill()
            p.wait()
        if core:
            core.close()
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
