#!/usr/bin/env python3
"""Gaps in the changed voice on a busy machine, beside the server's own loopback.

On the benchmarks' private PulseAudio the real tulmo-core carries speech from
the microphone to the virtual microphone through a voice preset ("chipmunk"
for the first half of the run, "robot" for the second), while one CPU burner
per core keeps every CPU busy. Beside it the server's module-loopback carries
the same microphone to a sink of its own at the route's buffer (20 ms). Both
outputs are recorded as float samples; a gap is a run of at least 4 ms of
exact zeros (the speech carries a faint noise floor, so neither side is ever
digitally silent of its own accord, and the clean-up's gates, which close
in pauses, are held open). Goal: the core's gaps at most the loopback's in
the same minutes.

Usage: voice_load_e2e.py BIN_DIR [--minutes M] [--burners N]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_e2e import Core, Pulse  # noqa: E402

RATE = 48000
GAP_SAMPLES = RATE * 4 // 1000
SETTLE_S = 5.0
ZEROS = re.compile(rb"\x00{4,}")
PRESETS = ["builtin:chipmunk", "builtin:robot"]
TEXT = ("The quick brown fox jumps over the lazy dog while the voice changer keeps "
        "running on a machine whose every core is busy with other work. ")


def make_speech(root):
    """Twenty seconds or so of speech at 48 kHz stereo with pink noise at
    -50 dBFS under it, as raw s16."""
    said = os.path.join(root, "said.wav")
    subprocess.check_call(["espeak-ng", "-w", said, TEXT * 2])
    speech = os.path.join(root, "speech.wav")
    subprocess.check_call(["sox", said, "-r", str(RATE), "-c", "2", "-b", "16", speech,
                           "norm", "-6"])
    seconds = float(subprocess.check_output(["soxi", "-D", speech]).decode())
    noise = os.path.join(root, "noise.wav")
    subprocess.check_call(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", noise,
                           "synth", "%.3f" % seconds, "pinknoise", "vol", "0.003"])
    raw = os.path.join(root, "mix.raw")
    subprocess.check_call(["sox", "-m", speech, noise, "-t", "raw", "-e", "signed", "-b", "16",
                           raw])
    return open(raw, "rb").read()


class Feed:
    """The microphone: the speech looped into its null sink in real time."""

    def __init__(self, env, data):
        self.proc = subprocess.Popen(
            ["pacat", "--playback", "--device=tulmo_mic_feed", "--latency-msec=20", "--raw",
             "--format=s16le", "--rate=%d" % RATE, "--channels=2"],
            env=env, stdin=subprocess.PIPE, bufsize=0)
        self.data = data
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while not self.stop:
                self.proc.stdin.write(self.data)
        except (BrokenPipeError, ValueError):
            pass

    def close(self):
        self.stop = True
        self.proc.kill()
        self.proc.wait()


class GapCounter:
    """parec on a source as float mono; counts runs of exact zeros of at
    least GAP_SAMPLES, each with the time (since the start) it began."""

    def __init__(self, env, device):
        self.proc = subprocess.Popen(
            ["parec", "--device=" + device, "--latency-msec=20", "--format=float32le",
             "--rate=%d" % RATE, "--channels=1", "--raw"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.gaps = []  # (start seconds, length ms)
        self.samples = 0
        self.counting_from = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def start_counting(self):
        self.counting_from = self.samples

    def run(self):
        fd = self.proc.stdout.fileno()
        carry = b""
        run_start, run_len = 0, 0  # the zero floats that end the data so far
        while True:
            data = os.read(fd, 65536)
            if not data:
                return
            data = carry + data
            n = len(data) // 4 * 4
            carry = data[n:]
            chunk = data[:n]
            base = self.samples
            # Zero floats are runs of zero bytes; a run's whole floats lie
            # between the float boundaries inside it.
            for m in ZEROS.finditer(chunk):
                first, end = (m.start() + 3) // 4, m.end() // 4
                if end <= first:
                    continue
                if first == 0 and run_len and run_start + run_len == base:
                    run_len += end
                else:
                    self.close_run(run_start, run_len)
                    run_start, run_len = base + first, end - first
                if end * 4 != len(chunk):
                    self.close_run(run_start, run_len)
                    run_len = 0
            if run_len and run_start + run_len != base + n // 4:
                self.close_run(run_start, run_len)
                run_len = 0
            self.samples = base + n // 4

    def close_run(self, start, length):
        if length >= GAP_SAMPLES and self.counting_from is not None and start >= self.counting_from:
            self.gaps.append(((start - self.counting_from) / RATE, length * 1000 / RATE))

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.thread.join(5)


def set_effect(core, settings, effect):
    # The gates close in the speech's pauses and would be read as gaps: the
    # clean-up runs (its CPU is part of the load) with both gates open.
    settings["voice"]["clean"].update(voice_gate=False, gate_db=-90.0)
    settings["voice"]["enabled"] = effect != "off"
    if effect != "off":
        settings["voice"]["effect"] = effect
    core.call("settings.set", settings)


def between(gaps, a, b):
    return [g for g in gaps if a <= g[0] < b]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--burners", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--presets", default=",".join(PRESETS),
                    help="the two halves' effects (\"off\": the voice changer off)")
    args = ap.parse_args()
    presets = args.presets.split(",")
    for tool in ("espeak-ng", "sox", "soxi", "pacat", "parec"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed" % tool)
            return 77

    root = tempfile.mkdtemp(prefix="tulmo-bench-voice-load-")
    pulse = Pulse()
    core = feed = ours = ref = None
    burners = []
    loop_mod = None
    try:
        speech = make_speech(root)
        pulse.pactl("load-module", "module-null-sink", "sink_name=tulmo_ref_sink",
                    "sink_properties=\"device.description='Referans'\"")
        feed = Feed(pulse.env, speech)
        core = Core(args.bin_dir, pulse.env, root)
        settings = core.call("settings.get")
        set_effect(core, settings, presets[0])
        loop_mod = subprocess.check_output(
            ["pactl", "load-module", "module-loopback", "source=tulmo_real_mic",
             "sink=tulmo_ref_sink", "latency_msec=20", "source_dont_move=true",
             "sink_dont_move=true"], env=pulse.env).decode().strip()
        ours = GapCounter(pulse.env, "tulmo_mic")
        ref = GapCounter(pulse.env, "tulmo_ref_sink.monitor")
        time.sleep(SETTLE_S)
        burners = [subprocess.Popen(["sh", "-c", "while :; do :; done"])
                   for _ in range(args.burners)]
        ours.start_counting()
        ref.start_counting()
        began = time.monotonic()
        half = args.minutes * 30
        time.sleep(half)
        set_effect(core, settings, presets[1])
        time.sleep(max(0.0, began + 2 * half - time.monotonic()))
        meter = core.call("voice.state")["meter"]
    finally:
        for b in burners:
            b.kill()
            b.wait()
        for c in (ours, ref):
            if c:
                c.close()
        if loop_mod:
            pulse.pactl("unload-module", loop_mod, check=False)
        if feed:
            feed.close()
        if core:
            core.close()
        pulse.close()
        log = os.path.join(root, "data", "core.log")
        if os.path.exists(log):
            for line in open(log, encoding="utf-8", errors="replace"):
                if "yetişmedi" in line or "saat düzeltmesi" in line:
                    print("core log:", line.rstrip())
        shutil.rmtree(root, ignore_errors=True)

    load = open("/proc/loadavg").read().split()[0]
    print("%d burners, %.1f min, load %s at the end" % (args.burners, args.minutes, load))
    for i, preset in enumerate(presets):
        a, b = i * half, (i + 1) * half
        o, r = between(ours.gaps, a, b), between(ref.gaps, a, b)
        print("%-18s core %3d gaps %s; module-loopback %3d gaps %s" % (
            preset, len(o), [round(g[1], 1) for g in o][:12], len(r),
            [round(g[1], 1) for g in r][:12]))
    minutes = int(args.minutes + 0.999)
    per = lambda gaps: [len(between(gaps, m * 60, (m + 1) * 60)) for m in range(minutes)]
    print("gaps per minute: core %s, module-loopback %s" % (per(ours.gaps), per(ref.gaps)))
    print("core meter: ai_misses %s, route_gaps %s" % (meter.get("ai_misses"),
                                                       meter.get("route_gaps")))
    for i, preset in enumerate(presets):
        a, b = i * half, (i + 1) * half
        o, r = len(between(ours.gaps, a, b)), len(between(ref.gaps, a, b))
        print("ROW\tgaps with %d burners, %s (ref: module-loopback)\t%d\t%d\t%s\t<= ref\t%s" % (
            args.burners, preset.split(":")[-1], o, r, "%.2f" % (o / r) if r else "-",
            "yes" if o <= r else "NO"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
