#!/usr/bin/env python3
"""The long-sound soak: the real tulmo-core on a private PulseAudio plays
long FLACs (made by ffmpeg, 48 kHz stereo sines, 5 minutes each by default)
many times each, in turns, to the speakers, spread evenly over the run
(10 minutes by default). Twelve 5-minute clips (115 MB each) are far more
than the clip cache's 256 MiB, so most plays miss the cache while earlier
plays of the same sound still sound: they must share the playing clip, not
decode a copy beside it.

It prints the core's resident memory at the start, after the first minute
(and its highest until then) and at the end, the plays answered and refused,
then "ROW" lines for scripts/bench. Goal: memory at the end at most 1.1 x its
value after the first minute.

Usage: clip_soak_e2e.py BIN_DIR [--minutes M] [--sounds N] [--plays P]
                                [--seconds S] [--limit-gib G]
--limit-gib puts the core under an address-space limit, so a core that
holds a clip per play fails its plays rather than taking the machine.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_e2e import Core, Pulse  # noqa: E402


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def make_flac(path, freq, seconds):
    subprocess.check_call(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
         "-i", "sine=f=%d:d=%d:r=48000,aformat=channel_layouts=stereo" % (freq, seconds), path])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--minutes", type=float, default=10.0)
    ap.add_argument("--sounds", type=int, default=12)
    ap.add_argument("--plays", type=int, default=40, help="plays of each sound")
    ap.add_argument("--seconds", type=int, default=300, help="length of each sound")
    ap.add_argument("--limit-gib", type=float, default=0.0)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="tulmo-bench-clip-soak-")
    pulse = Pulse()
    core = None
    try:
        files = []
        for i in range(args.sounds):
            p = os.path.join(root, "long%02d.flac" % i)
            make_flac(p, 200 + 37 * i, args.seconds)
            files.append(p)
        core = Core(args.bin_dir, pulse.env, root)
        pid = core.proc.pid
        added = core.call("sounds.import", {"paths": files})["added"]
        ids = [s["id"] for s in added]
        if len(ids) != args.sounds:
            raise RuntimeError("import: %d of %d added" % (len(ids), args.sounds))
        if args.limit_gib > 0:
            subprocess.check_call(["prlimit", "--pid", str(pid),
                                   "--as=%d" % int(args.limit_gib * (1 << 30))])

        samples = []  # (seconds since start, RSS MB)
        stop = threading.Event()
        t0 = time.monotonic()

        def sampler():
            while not stop.is_set():
                samples.append((time.monotonic() - t0, rss_mb(pid)))
                time.sleep(0.5)

        watcher = threading.Thread(target=sampler, daemon=True)
        watcher.start()
        start_rss = rss_mb(pid)
        total = args.sounds * args.plays
        gap = args.minutes * 60.0 / total
        played, refused = 0, []
        for n in range(total):
            due = t0 + n * gap
            time.sleep(max(0.0, due - time.monotonic()))
            try:
                core.call("play", {"id": ids[n % len(ids)], "target": "speaker"})
                played += 1
            except RuntimeError as e:
                refused.append(str(e))
        time.sleep(max(0.0, t0 + args.minutes * 60.0 - time.monotonic()))
        end_rss = rss_mb(pid)
        stop.set()
        watcher.join()
        minute = [r for t, r in samples if t <= 60.0] or [start_rss]
        minute_rss = minute[-1]
        peak = max(r for _, r in samples)
        status = core.call("status")

        print("clip soak: %.1f min, %d sounds of %d s, %d plays each (one every %.2f s)" % (
            args.minutes, args.sounds, args.seconds, args.plays, gap))
        print("plays answered %d, refused %d" % (played, len(refused)))
        for r in refused[:5]:
            print("  refused:", r)
        print("RSS start %.1f MB, after 1 min %.1f MB (highest %.1f MB), end %.1f MB, "
              "highest overall %.1f MB; cached_mb %.1f" % (
                  start_rss, minute_rss, max(minute), end_rss, peak, status["cached_mb"]))
        ok = end_rss <= 1.1 * minute_rss
        print("ROW\tclip soak RSS end vs after 1 min\t%.1f MB\t%.1f MB\t%.2f\t<= 1.1\t%s" % (
            end_rss, minute_rss, end_rss / minute_rss, "yes" if ok else "NO"))
        print("ROW\tclip soak refused plays\t%d\t0\t-\t0\t%s" % (
            len(refused), "yes" if not refused else "NO"))
        return 0 if ok and not refused else 1
    finally:
        if core:
            core.close()
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
