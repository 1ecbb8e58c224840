#!/usr/bin/env python3
"""End-to-end latency at the virtual microphone, as a voice-chat program hears it.

A private PulseAudio with the devices scripts/run makes (speakers, a
microphone fed through a null sink, the virtual microphone), the real
tulmo-core on it, a click imported, then:

  play   "play" request -> first non-zero sample recorded from tulmo_mic,
         in turns with the same click written into tulmo_mic_sink by a
         connected `pacat` (10 ms buffer) given nothing between clicks, as
         the core's sound stream is (the goal's reference), by one kept fed
         with silence, and by a fresh `paplay`; each clock starts when the
         click is handed over;
  voice  a click written into the microphone's feed -> first non-zero
         sample on tulmo_mic through the core's microphone route, beside
         PulseAudio's own module-loopback at its lowest latency; then again
         a minute after the core was stopped for half a second.

The recorder is `parec` with a 2 ms latency on tulmo_mic; each sample's
time is the arrival of its fragment less the samples after it, so the
recorder's own delay is in every figure alike. Figures are printed as
"figure<TAB>ours<TAB>reference<TAB>ratio<TAB>goal<TAB>met" lines for
scripts/bench, after a readable summary.

Usage: latency_e2e.py BIN_DIR [--rounds N] [--minutes M]
  --minutes M  also play the click every 200 ms for M minutes and report
               the underruns the core counted, beside those of a plain
               `pacat` (10 ms) and of module-loopback (1 ms) on the
               virtual microphone's sink in the same minutes.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48000
VOICE_SETTLE_S = 45.0
STALL_S = 0.5
AFTER_STALL_S = 60


def percentile(values, p):
    s = sorted(values)
    if not s:
        return float("nan")
    k = min(len(s) - 1, max(0, int(round(p / 100.0 * (len(s) - 1)))))
    return s[k]


class Pulse:
    """A private daemon in a 0700 folder; nothing of the user's is touched.

    It moves the streams' data as a desktop session's server does, through
    shared memory: each stream's data then goes between the client and the
    server's real-time I/O threads directly. Over the socket alone every
    packet also waits on the server's main thread, and that thread's stalls
    of a few milliseconds, which a desktop session's streams never see, run
    a low-latency stream dry."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tulmo-bench-pulse-")
        os.chmod(self.dir, 0o700)
        self.env = dict(os.environ)
        self.env.update(
            XDG_RUNTIME_DIR=self.dir,
            PULSE_RUNTIME_PATH=os.path.join(self.dir, "pulse"),
            PULSE_SERVER="unix:" + os.path.join(self.dir, "native"),
            HOME=self.dir,
        )
        self.env.pop("PULSE_SINK", None)
        self.env.pop("PULSE_SOURCE", None)
        log = open(os.path.join(self.dir, "daemon.log"), "wb")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--system=no",
             "-L", "module-native-protocol-unix socket=%s/native auth-anonymous=1" % self.dir],
            env=self.env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.keepers = []
        try:
            self.setup()
        except Exception:
            self.close()
            raise

    def setup(self):
        for _ in range(100):
            if self.pactl("info", check=False) == 0:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("PulseAudio did not start")
        for name, desc in [("tulmo_speakers", "Hoparlör"), ("tulmo_mic_feed", "Mikrofon kaynağı"),
                           ("tulmo_mic_sink", "Tulmo Mikrofon Girişi")]:
            self.pactl("load-module", "module-null-sink", "sink_name=" + name,
                       "sink_properties=\"device.description='%s'\"" % desc)
        self.pactl("load-module", "module-remap-source", "source_name=tulmo_real_mic",
                   "master=tulmo_mic_feed.monitor", "source_properties=\"device.description='Mikrofon'\"")
        self.pactl("load-module", "module-remap-source", "source_name=tulmo_mic",
                   "master=tulmo_mic_sink.monitor",
                   "source_properties=\"device.description='Tulmo Mikrofon'\"")
        self.cli_path = os.path.join(self.dir, "cli")
        self.pactl("load-module", "module-cli-protocol-unix", "socket=" + self.cli_path)
        self.pactl("set-default-sink", "tulmo_speakers")
        self.pactl("set-default-source", "tulmo_real_mic")
        # A null sink nobody asks a low latency of renders in 2 s blocks; a
        # low-latency recorder on each monitor keeps them at 10 ms, as a
        # voice-chat program recording would.
        for s in ["tulmo_speakers", "tulmo_mic_feed"]:
            self.keepers.append(subprocess.Popen(
                ["pacat", "--record", "--device=%s.monitor" % s, "--latency-msec=10"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def cli(self, command):
        """One command on the server's command-line socket (what pacmd does)."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.cli_path)
        s.sendall((command + "\n").encode())
        s.shutdown(socket.SHUT_WR)
        while s.recv(4096):
            pass
        s.close()

    def pactl(self, *args, check=True):
        rc = subprocess.call(["pactl", *args], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        if check and rc != 0:
            raise RuntimeError("pactl %s failed" % " ".join(args))
        return rc

    def close(self):
        for k in self.keepers:
            k.kill()
            k.wait()
        self.proc.terminate()
        try:
            self.proc.wait(3)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Recorder:
    """parec on tulmo_mic, s16 mono; finds the first non-zero sample after a mark."""

    def __init__(self, env):
        self.proc = subprocess.Popen(
            ["parec", "--device=tulmo_mic", "--latency-msec=2", "--format=s16le",
             "--rate=%d" % RATE, "--channels=1", "--raw"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.lock = threading.Condition()
        self.armed_at = None
        self.heard = None
        self.nonzero_recent = 0.0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        fd = self.proc.stdout.fileno()
        carry = b""
        while True:
            data = os.read(fd, 4096)
            now = time.monotonic()
            if not data:
                return
            data = carry + data
            n = len(data) // 2
            carry = data[n * 2:]
            samples = struct.unpack("<%dh" % n, data[:n * 2])
            first = next((i for i, v in enumerate(samples) if abs(v) > 1), None)
            with self.lock:
                if first is not None:
                    self.nonzero_recent = now
                if first is not None and self.armed_at is not None and self.heard is None:
                    t = now - (n - first) / RATE
                    if t >= self.armed_at - 0.001:
                        self.heard = t
                        self.lock.notify_all()

    def arm(self, t):
        with self.lock:
            self.armed_at = t
            self.heard = None

    def wait(self, timeout=2.0):
        with self.lock:
            self.lock.wait_for(lambda: self.heard is not None, timeout)
            heard, self.armed_at = self.heard, None
            return heard

    def wait_quiet(self, quiet_s=0.25):
        while True:
            with self.lock:
                last = self.nonzero_recent
            if time.monotonic() - last >= quiet_s:
                return
            time.sleep(0.02)

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Core:
    def __init__(self, bin_dir, env, root):
        self.env = dict(env)
        self.env["TULMO_DATA_DIR"] = os.path.join(root, "data")
        self.env["TULMO_PIPE"] = os.path.join(root, "core.sock")
        self.env["XDG_DATA_HOME"] = os.path.join(root, "xdg")
        self.log = open(os.path.join(root, "core.out"), "wb")
        self.proc = subprocess.Popen([os.path.join(bin_dir, "tulmo-core")], env=self.env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.sock = None
        for _ in range(200):
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.env["TULMO_PIPE"])
                self.sock = s
                break
            except OSError:
                time.sleep(0.05)
        if self.sock is None:
            raise RuntimeError("tulmo-core did not open its socket")
        self.buf = b""
        self.next_id = 1

    def send(self, method, params=None):
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        self.sock.sendall((json.dumps(msg) + "\n").encode())
        return rid

    def reply(self, rid):
        while True:
            while b"\n" not in self.buf:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("core closed the socket")
                self.buf += chunk
            line, self.buf = self.buf.split(b"\n", 1)
            msg = json.loads(line)
            if msg.get("id") == rid:
                if "error" in msg:
                    raise RuntimeError("%s" % msg["error"])
                return msg["result"]

    def call(self, method, params=None):
        return self.reply(self.send(method, params))

    def close(self):
        try:
            self.call("core.shutdown")
        except Exception:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()


class Feeder:
    """Keeps a connected pacat streaming silence in real time, so the click
    queues behind what is already buffered (the fed client's state)."""

    def __init__(self, proc):
        self.proc = proc
        self.pending = None
        self.handed = None
        self.stop = False
        self.lock = threading.Condition()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        step = 0.002
        chunk = bytes(int(RATE * step) * 4)
        t = time.monotonic()
        while not self.stop:
            with self.lock:
                data, self.pending = self.pending, None
            if data is not None:
                # The clock starts when the click is handed over, not when
                # it was asked for: the wait for the next step is ours.
                with self.lock:
                    self.handed = time.monotonic()
                    self.lock.notify_all()
            self.proc.stdin.write(data if data is not None else chunk)
            t += step if data is None else len(data) / (RATE * 4.0)
            delay = t - time.monotonic()
            if delay > 0:
                time.sleep(delay)

    def fire(self, data):
        """Queues the click; the time it was written to the client."""
        with self.lock:
            self.handed = None
            self.pending = data
            self.lock.wait_for(lambda: self.handed is not None, 2.0)
            return self.handed

    def close(self):
        self.stop = True
        self.thread.join()


def drained_fire(proc, data):
    """The click into a connected client that has been given nothing since
    the last one, so its stream has run dry as the core's sound stream does
    when idle; the time it was handed over."""
    t = time.monotonic()
    proc.stdin.write(data)
    return t


def untimed(f):
    """A fire whose clock starts just before the call."""
    def fire():
        f()
        return None
    return fire


def measure(rec, rounds, fire):
    return measure_in_turns(rec, rounds, {"one": untimed(fire)})["one"]


def measure_in_turns(rec, rounds, fires):
    """Each of `fires` (name -> function that hands the click over and
    returns when it did, or None for "just before the call") in turns, one
    click each a round, so a busy spell of the machine falls on all alike.
    Returns name -> delays in ms."""
    delays = {name: [] for name in fires}
    for fire in fires.values():  # a first round wakes the devices; not counted
        rec.wait_quiet()
        rec.arm(time.monotonic())
        fire()
        rec.wait()
    for _ in range(rounds):
        for name, fire in fires.items():
            rec.wait_quiet()
            t0 = time.monotonic()
            rec.arm(t0)
            handed = fire()
            if handed is not None:
                t0 = handed
            heard = rec.wait()
            if heard is not None:
                delays[name].append((heard - t0) * 1000.0)
    return delays


def count_lines(path, *words):
    with open(path, encoding="utf-8", errors="replace") as f:
        return sum(1 for l in f if any(w in l for w in words))


class RefStream:
    """A plain render client with a 10 ms buffer, fed as fast as it asks
    (silence from /dev/zero): its underruns are what the machine's and the
    server's load alone cause. Each underrun's time is kept, so they can be
    told per minute."""

    def __init__(self, env, root, device, fmt="s16le"):
        self.log_path = os.path.join(root, "ref-%s.log" % device)
        self.log = open(self.log_path, "wb")
        self.began = time.monotonic()
        self.times = []
        self.proc = subprocess.Popen(
            ["pacat", "--verbose", "--playback", "--device=" + device, "--latency-msec=10",
             "--raw", "--format=" + fmt, "--rate=%d" % RATE, "--channels=2"],
            env=env, stdin=open("/dev/zero", "rb"), stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stderr:
            if b"underrun" in line:
                self.times.append(time.monotonic() - self.began)
            self.log.write(line)

    def finish(self):
        """Stops the stream and returns how often it ran dry."""
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.reader.join(10)
        self.log.close()
        return len(self.times)

    def per_minute(self, minutes):
        """The underruns in each whole or last part minute since the start."""
        counts = [0] * max(1, int(minutes + 0.999))
        for t in self.times:
            counts[min(len(counts) - 1, int(t // 60))] += 1
        return counts


def core_underruns(log, paced=False):
    """(stream, count) of each underrun line the core wrote when a stream
    closed; with `paced`, (stream, count, whether its caller paces it: the
    microphone route's output, fed as the microphone's packets come)."""
    found = []
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.search(r"ses: (\S+) çıkışında (\d+) kez veri yetişmedi", line)
                if m:
                    item = (m.group(1), int(m.group(2)))
                    found.append(item + ("çağıranın hızında" in line,) if paced else item)
    return found


class LoopbackRef:
    """The server's own module-loopback from the microphone to the virtual
    microphone's sink at its lowest latency (the one the voice is measured
    against), as a reference whose underruns are counted: it tells of them,
    and of each time it raised its latency, only at the debug level."""

    def __init__(self, pulse):
        self.pulse = pulse
        self.log = os.path.join(pulse.dir, "daemon.log")
        self.before = count_lines(self.log, "Underrun detected")
        self.raised_before = count_lines(self.log, "Too many underruns")
        pulse.cli("set-log-level 4")
        self.module = subprocess.check_output(
            ["pactl", "load-module", "module-loopback", "source=tulmo_real_mic",
             "sink=tulmo_mic_sink", "latency_msec=1", "source_dont_move=true",
             "sink_dont_move=true"], env=pulse.env).decode().strip()

    def finish(self):
        """Unloads it; (underruns, latency raises) since it was loaded."""
        self.pulse.pactl("unload-module", self.module, check=False)
        self.pulse.cli("set-log-level 1")
        return (count_lines(self.log, "Underrun detected") - self.before,
                count_lines(self.log, "Too many underruns") - self.raised_before)


def run_soak(pulse, core, sound, root, minutes):
    """Plays the click every 200 ms for `minutes`, beside two references on
    the virtual microphone's sink whose underruns are counted too: a plain
    client (RefStream) and the server's own loopback (LoopbackRef)."""
    ref = RefStream(pulse.env, root, "tulmo_mic_sink")
    loop = LoopbackRef(pulse)
    end = time.monotonic() + minutes * 60
    plays = 0
    try:
        while time.monotonic() < end:
            core.call("play", {"id": sound, "target": "mic"})
            plays += 1
            time.sleep(0.2)
    finally:
        loop_dry, raised = loop.finish()
        ref_dry = ref.finish()
    return {"plays": plays, "ref": ref_dry, "loopback": loop_dry, "raised": raised}


def summary(name, d):
    return "%-34s n=%3d p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms" % (
        name, len(d), percentile(d, 50), percentile(d, 95), percentile(d, 99))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin_dir")
    ap.add_argument("--rounds", type=int, default=60)
    ap.add_argument("--minutes", type=float, default=0)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="tulmo-bench-latency-")
    pulse = Pulse()
    core = rec = feed = None
    try:
        click = os.path.join(root, "click.wav")
        raw = os.path.join(root, "click.raw")
        # 50 ms of a 1 kHz square at half scale: non-zero from its first sample.
        subprocess.check_call(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", click,
                               "synth", "0.05", "square", "1000", "vol", "0.5"])
        subprocess.check_call(["sox", click, "-t", "raw", "-r", str(RATE), "-c", "2", "-b", "16",
                               "-e", "signed", raw])
        click_raw = open(raw, "rb").read()

        rec = Recorder(pulse.env)
        time.sleep(0.5)

        def pacat_client():
            return subprocess.Popen(
                ["pacat", "--playback", "--device=tulmo_mic_sink", "--latency-msec=10", "--raw",
                 "--format=s16le", "--rate=%d" % RATE, "--channels=2"],
                env=pulse.env, stdin=subprocess.PIPE, bufsize=0)

        # The microphone path's reference: the server's own loopback.
        feed = subprocess.Popen(
            ["pacat", "--playback", "--device=tulmo_mic_feed", "--latency-msec=10", "--raw",
             "--format=s16le", "--rate=%d" % RATE, "--channels=2"],
            env=pulse.env, stdin=subprocess.PIPE, bufsize=0)
        time.sleep(0.3)
        out = subprocess.check_output(
            ["pactl", "load-module", "module-loopback", "source=tulmo_real_mic",
             "sink=tulmo_mic_sink", "latency_msec=1", "source_dont_move=true",
             "sink_dont_move=true"], env=pulse.env)
        time.sleep(1.0)
        loop_d = measure(rec, args.rounds, lambda: feed.stdin.write(click_raw))
        pulse.pactl("unload-module", out.decode().strip())
        time.sleep(0.3)

        core = Core(args.bin_dir, pulse.env, root)
        core_started = time.monotonic()
        core.call("settings.set", {"spam_guard": False})
        added = core.call("sounds.import", {"paths": [click]})
        sound = added["added"][0]["id"]
        time.sleep(1.5)  # the route opens its streams
        # "play" and its references in turns on the same sink in the same
        # minutes: a client in the core's sound stream's state (drained
        # between clicks), one kept fed with silence, and a fresh paplay.
        drained = pacat_client()
        fed = pacat_client()
        time.sleep(0.3)
        feeder = Feeder(fed)
        turns = measure_in_turns(rec, args.rounds, {
            "core": untimed(lambda: core.reply(core.send("play", {"id": sound, "target": "mic"}))),
            "drained": lambda: drained_fire(drained, click_raw),
            "fed": lambda: feeder.fire(click_raw),
            "paplay": untimed(lambda: subprocess.Popen(
                ["paplay", "--device=tulmo_mic_sink", click], env=pulse.env)),
        })
        feeder.close()
        for p in (drained, fed):
            p.stdin.close()
            p.wait()
        play_d, drained_d, pacat_d, paplay = (
            turns[k] for k in ("core", "drained", "fed", "paplay"))
        # The route starts the voice with a margin of eight microphone
        # packets and tightens it to one over about forty calm seconds: the
        # voice is measured once it has (a machine that keeps up needs no
        # more).
        time.sleep(max(0.0, core_started + VOICE_SETTLE_S - time.monotonic()))
        voice_d = measure(rec, args.rounds, lambda: feed.stdin.write(click_raw))
        # One forced stall (the core stopped for half a second, as a machine
        # that froze it would): the route widens its margin, and a minute
        # later it should be back where it was.
        core.proc.send_signal(signal.SIGSTOP)
        time.sleep(STALL_S)
        core.proc.send_signal(signal.SIGCONT)
        time.sleep(AFTER_STALL_S)
        voice_after_d = measure(rec, args.rounds, lambda: feed.stdin.write(click_raw))

        soak = run_soak(pulse, core, sound, root, args.minutes) if args.minutes > 0 else None

        print(summary("play -> tulmo_mic (core)", play_d))
        print(summary("drained pacat -> tulmo_mic_sink", drained_d))
        print(summary("fed pacat -> tulmo_mic_sink", pacat_d))
        print(summary("paplay -> tulmo_mic_sink", paplay))
        print(summary("mic -> tulmo_mic (core route)", voice_d))
        print(summary("  the same %d s after a stall" % AFTER_STALL_S, voice_after_d))
        print(summary("module-loopback mic -> tulmo_mic", loop_d))
        core.close()
        core = None
        log = os.path.join(root, "data", "core.log")
        if os.path.exists(log):
            lines = [l for l in open(log, encoding="utf-8", errors="replace")
                     if "underrun" in l.lower() or "boşluk" in l.lower() or "tampon" in l]
            for l in lines[-5:]:
                print("core log:", l.rstrip())
        if soak:
            ours = core_underruns(log)
            print("soak: %d plays over %.1f min; underruns: %s; on tulmo_mic_sink beside it "
                  "pacat (10 ms) ran dry %d times, module-loopback (1 ms) %d times and raised "
                  "its latency %d times" % (
                      soak["plays"], args.minutes, ", ".join("%s %d" % u for u in ours) or "none",
                      soak["ref"], soak["loopback"], soak["raised"]))
            total = sum(c for _, c in ours)
            print("ROW\tsoak underruns (ref: pacat 10 ms)\t%d\t%d\t-\t0\t%s" % (
                total, soak["ref"], "yes" if total == 0 else "NO"))

        def row(fig, ours, ref, goal, ok):
            print("ROW\t%s\t%.2f ms\t%.2f ms\t%.2f\t%s\t%s" % (
                fig, ours, ref, ours / ref if ref > 0 else float("nan"), goal,
                "yes" if ok else "NO"))

        for q in (50, 99):
            ours, ref = percentile(play_d, q), percentile(drained_d, q)
            row("play -> virtual mic p%d vs drained pacat" % q, ours, ref, "<= 1.0", ours <= ref)
        p50, ref50 = percentile(play_d, 50), percentile(pacat_d, 50)
        row("play -> virtual mic p50 vs fed pacat", p50, ref50, "-", True)
        p99 = percentile(play_d, 99)
        print("ROW\tplay -> virtual mic p99\t%.2f ms\t25 ms\t%.2f\t<= 25 ms\t%s" % (
            p99, p99 / 25.0, "yes" if p99 <= 25 else "NO"))
        v50, l50 = percentile(voice_d, 50), percentile(loop_d, 50)
        row("mic -> virtual mic p50 vs module-loopback", v50, l50, "<= 1.3", v50 <= 1.3 * l50)
        a50 = percentile(voice_after_d, 50)
        row("mic -> virtual mic p50 %d s after a stall vs module-loopback" % AFTER_STALL_S, a50,
            l50, "<= 1.3", a50 <= 1.3 * l50)
        row("paplay -> virtual mic p50 vs drained pacat", percentile(paplay, 50),
            percentile(drained_d, 50), "-", True)
    finally:
        if core:
            core.close()
        if feed:
            feed.kill()
            feed.wait()
        if rec:
            rec.close()
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
