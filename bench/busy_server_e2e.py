#!/usr/bin/env python3
"""Underruns on a busy sound server: the core's streams beside a plain client.

On the benchmarks' private PulseAudio, twenty parallel loops of `pactl list`
keep the server's main thread busy with listings for a minute while the core
plays a sound to the speakers and the virtual microphone every 200 ms. Beside
it, one `pacat` with the same 10 ms buffer plays into the virtual
microphone's sink. A stream whose feeding thread waits on the server (a
device listing on the real-time thread, a shared connection) runs dry where
the plain client does not. Goal: the core's underruns at most the
reference's + 2 while the reference counts under 10, else a ratio of at most
1.0.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_e2e import Core, Pulse, RefStream, core_underruns  # noqa: E402

LOOPS = 20


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="tulmo-bench-busy-")
    pulse = Pulse()
    core = None
    loops = []
    ref = None
    try:
        click = os.path.join(root, "tone.wav")
        # 150 ms of a 440 Hz tone: a sound always starting or ending.
        subprocess.check_call(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", click,
                               "synth", "0.15", "sine", "440", "vol", "0.5"])
        core = Core(args.bin_dir, pulse.env, root)
        core.call("settings.set", {"spam_guard": False})
        sound = core.call("sounds.import", {"paths": [click]})["added"][0]["id"]
        time.sleep(1.5)  # the streams open
        ref = RefStream(pulse.env, root, "tulmo_mic_sink")
        for _ in range(LOOPS):
            loops.append(subprocess.Popen(
                ["sh", "-c", "while :; do pactl list >/dev/null 2>&1; done"], env=pulse.env,
                start_new_session=True))
        end = time.monotonic() + args.seconds
        plays = 0
        while time.monotonic() < end:
            core.call("play", {"id": sound, "target": "both"})
            plays += 1
            time.sleep(0.2)
        for p in loops:
            os.killpg(p.pid, 15)
            p.wait()
        loops = []
        ref_dry = ref.finish()
        ref = None
        core.close()
        core = None
        ours = core_underruns(os.path.join(root, "data", "core.log"))
        total = sum(c for _, c in ours)
        print("busy server: %d plays over %.0f s with %d pactl loops; the core's underruns: %s; "
              "pacat (10 ms) beside it ran dry %d times" % (
                  plays, args.seconds, LOOPS, ", ".join("%s %d" % u for u in ours) or "none",
                  ref_dry))
        if ref_dry < 10:
            ok = total <= ref_dry + 2
            goal = "<= ref + 2"
        else:
            ok = total <= ref_dry
            goal = "<= 1.0"
        ratio = "%.2f" % (total / ref_dry) if ref_dry > 0 else "-"
        print("ROW\tbusy server underruns (ref: pacat 10 ms)\t%d\t%d\t%s\t%s\t%s" % (
            total, ref_dry, ratio, goal, "yes" if ok else "NO"))
    finally:
        for p in loops:
            try:
                os.killpg(p.pid, 9)
            except ProcessLookupError:
                pass
            p.wait()
        if ref:
            ref.finish()
        if core:
            core.close()
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
