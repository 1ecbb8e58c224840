#!/usr/bin/env python3
"""The in-game menu's hotkey on a private X desktop, from the key to the map.

Xvfb with openbox on a free display; then, in the same run:

  reference  overlay_key_probe grabs F9 itself and maps its own window on a
             press: from `xdotool key F9` to that window's MapNotify;
  ours       the real tulmo-core (virtual audio) with the real tulmo-ui
             overlay beside it and "menu_hotkey" F9: from `xdotool key F9`
             to the "menu" window's MapNotify.

Each press is paced 700 ms after the last (the menu takes one toggle per
600 ms), and every opening is closed by the next press. MapNotify times come
from overlay_key_probe's watcher on the monotonic clock this script reads.
Figures are printed as "ROW<TAB>figure<TAB>ours<TAB>reference<TAB>ratio<TAB>
goal<TAB>met" lines for scripts/bench, after a readable summary.

Usage: overlay_hotkey_e2e.py BIN_DIR [--rounds N]
"""

import argparse
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


def median(values):
    s = sorted(values)
    return s[len(s) // 2] if s else float("nan")


class Lines:
    """A child whose standard output is read line by line in a thread."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.q = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.q.put(line.rstrip("\n"))

    def next(self, timeout):
        try:
            return self.q.get(timeout=timeout)
        except queue.Empty:
            return None

    def wait_for(self, prefix, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            line = self.next(max(0.01, end - time.monotonic()))
            if line is not None and line.startswith(prefix):
                return line
        return None

    def drain(self):
        while not self.q.empty():
            self.q.get_nowait()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class Desktop:
    """Xvfb and openbox in a 0700 folder of their own."""

    def __init__(self):
        for program in ("Xvfb", "openbox", "xdotool", "xwininfo"):
            if shutil.which(program) is None:
                raise RuntimeError(f"{program} is not installed")
        self.dir = tempfile.mkdtemp(prefix="tulmo-bench-x11-")
        os.chmod(self.dir, 0o700)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("TULMO_") and k not in ("WAYLAND_DISPLAY",)}
        self.env.update(DISPLAY=":" + number, XDG_RUNTIME_DIR=self.dir, NO_AT_BRIDGE="1")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
            if "window id" in out:
                return
            time.sleep(0.05)
        raise RuntimeError("openbox did not come up")

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout

    def close(self):
        for p in (self.wm, self.xvfb):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def window_named(desktop, name):
    """Our window `name` (title and class as tulmo-ui gives them), or None."""
    for line in desktop.run(["xwininfo", "-root", "-tree"]).splitlines():
        if f'"{name}": ("tulmo-ui" "Tulmo")' in line:
            return line.split()[0]
    return None


def press_rounds(desktop, watcher, rounds, what):
    """From `xdotool key F9` to the watched window's MapNotify, per round."""
    times = []
    for n in range(rounds):
        for want in ("map", "unmap"):
            # 700 ms after the last press, whoever made it.
            time.sleep(0.7)
            watcher.drain()
            sent = time.monotonic_ns()
            subprocess.run(["xdotool", "key", "F9"], env=desktop.env, check=True)
            line = watcher.wait_for(want + " ", 10)
            if line is None:
                raise RuntimeError(f"{what}: no {want} within 10 s in round {n + 1}")
            if want == "map":
                times.append((int(line.split()[1]) - sent) / 1e6)
    return times


def rpc(sock_path, method, params=None):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sock_path)
    s.sendall((json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}) +
               "\n").encode())
    buf = b""
    while b"\n" not in buf:
        chunk = s.recv(65536)
        if not chunk:
            break
        buf += chunk
    s.close()
    reply = json.loads(buf.split(b"\n", 1)[0])
    if "error" in reply:
        raise RuntimeError(f"{method}: {reply['error']}")
    return reply["result"]


def reference(desktop, probe, rounds):
    grab = Lines([probe, "grab", "F9"], desktop.env)
    try:
        line = grab.wait_for("window ", 10)
        if line is None:
            raise RuntimeError("the probe did not grab F9")
        watcher = Lines([probe, "watch", line.split()[1]], desktop.env)
        try:
            if watcher.wait_for("ready", 10) is None:
                raise RuntimeError("the watcher did not start")
            return press_rounds(desktop, watcher, rounds, "reference")
        finally:
            watcher.stop()
    finally:
        grab.stop()


def overlay(desktop, bin_dir, probe, rounds):
    root = tempfile.mkdtemp(prefix="tulmo-bench-overlay-")
    os.chmod(root, 0o700)
    env = dict(desktop.env)
    for sub in ("data", "run", "home", "tmp"):
        os.makedirs(os.path.join(root, sub), mode=0o700)
    config = os.path.join(root, "audio.json")
    with open(config, "w") as f:
        json.dump({"devices": [
            {"id": "spk", "flow": "render", "name": "Test Hoparlör", "default": True},
            {"id": "mic", "flow": "capture", "name": "Test Mikrofon", "default": True}]}, f)
    with open(os.path.join(root, "data", "ui-flags.json"), "w") as f:
        json.dump({"gpu": False}, f)
    sock_path = os.path.join(root, "core.sock")
    env.update(TULMO_AUDIO_BACKEND="virtual", TULMO_AUDIO_VIRTUAL_CONFIG=config,
               TULMO_DATA_DIR=os.path.join(root, "data"), TULMO_PIPE=sock_path,
               XDG_RUNTIME_DIR=os.path.join(root, "run"), HOME=os.path.join(root, "home"),
               TMPDIR=os.path.join(root, "tmp"))
    core = Lines([os.path.join(bin_dir, "tulmo-core")], env)
    try:
        end = time.monotonic() + 60
        while not os.path.exists(sock_path) and time.monotonic() < end:
            time.sleep(0.05)
        settings = None
        while settings is None and time.monotonic() < end:
            try:
                settings = rpc(sock_path, "settings.get")
            except OSError:
                time.sleep(0.05)
        if settings is None:
            raise RuntimeError("tulmo-core did not answer")
        settings["menu_hotkey"] = "F9"
        rpc(sock_path, "settings.set", settings)
        menu = None
        end = time.monotonic() + 60
        while menu is None and time.monotonic() < end:
            menu = window_named(desktop, "menu")
            time.sleep(0.05)
        if menu is None:
            raise RuntimeError("the overlay's menu window did not appear")
        watcher = Lines([probe, "watch", menu], env)
        try:
            if watcher.wait_for("ready", 10) is None:
                raise RuntimeError("the watcher did not start")
            # Until the overlay's grab is in place a press opens nothing.
            end = time.monotonic() + 60
            opened = False
            while not opened and time.monotonic() < end:
                subprocess.run(["xdotool", "key", "F9"], env=env, check=True)
                opened = watcher.wait_for("map ", 1) is not None
            if not opened:
                raise RuntimeError("F9 never opened the menu")
            time.sleep(0.7)
            subprocess.run(["xdotool", "key", "F9"], env=env, check=True)
            if watcher.wait_for("unmap ", 10) is None:
                raise RuntimeError("F9 did not close the menu")
            return press_rounds(desktop, watcher, rounds, "overlay")
        finally:
            watcher.stop()
    finally:
        try:
            rpc(sock_path, "core.shutdown")
        except (OSError, RuntimeError, ValueError):
            pass
        try:
            core.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        core.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("bin_dir")
    p.add_argument("--rounds", type=int, default=15)
    args = p.parse_args()
    probe = os.path.join(args.bin_dir, "tulmo-overlay-key-probe")
    if not os.access(probe, os.X_OK):
        sys.exit(f"{probe} is not built")
    desktop = Desktop()
    try:
        ref = reference(desktop, probe, args.rounds)
        ours = overlay(desktop, args.bin_dir, probe, args.rounds)
    finally:
        desktop.close()
    ratio = median(ours) / median(ref)
    print(f"F9 to the menu's MapNotify: median {median(ours):.2f} ms over {len(ours)} presses "
          f"(min {min(ours):.2f}, max {max(ours):.2f})")
    print(f"F9 to a minimal Xlib window's MapNotify: median {median(ref):.2f} ms "
          f"(min {min(ref):.2f}, max {max(ref):.2f}); ratio {ratio:.2f}x")
    print(f"ROW\tF9 to menu MapNotify (Xvfb)\t{median(ours):.2f} ms\t{median(ref):.2f} ms\t"
          f"{ratio:.2f}x\t-\t-")


if __name__ == "__main__":
    main()
