#!/usr/bin/python3
"""A stand-in for the maker's web service, for tests: 127.0.0.1 only.

Serves /tools/<name> from a folder (names holding '/' or '..' are refused),
and /files/<relative path> from the folder "files" beside it (empty, ".."
and absolute parts refused), typed by extension as mimetypes gives it,
answers Range requests, speaks HTTP or, given a certificate and key, HTTPS.
Prints its port on the first line of standard output. Ends when standard
input closes, or after --idle seconds without a request.

Scenarios (a JSON file re-read at each request, so a test can change it):
  {"/tools/x.bin": {"status": 404, "close_after": 100, "extra_bytes": 5,
                    "ignore_range": true, "no_length": true, "stall": true,
                    "delay_ms": 200, "endless": true, "body": "text",
                    "headers": {"Location": "..."}}}
  status       the answer's status (the file's bytes or "body" still follow)
  close_after  close the connection after this many body bytes
  extra_bytes  send this many bytes beyond the file (and the Content-Length)
  ignore_range answer 200 with the whole file to a Range request
  no_length    leave out Content-Length (the body ends with the connection)
  stall        send the head, then nothing until the peer goes away
  delay_ms     wait before answering
  endless      an endless body (until the peer closes)
  body         serve this text instead of a file

Request log (--log, one JSON object a line, written when the answer is done):
  {"method", "path", "request_line", "headers": [[name, value], ...],
   "body_length", "closed_early"}
"""

import argparse
import http.server
import json
import mimetypes
import os
import re
import socketserver
import ssl
import sys
import threading
import time

args = None
log_lock = threading.Lock()
last_request = time.monotonic()


def scenarios():
    if not args.scenarios or not os.path.exists(args.scenarios):
        return {}
    with open(args.scenarios, encoding="utf-8") as f:
        return json.load(f)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *a):
        pass

    def record(self, closed_early, body_length):
        entry = {
            "method": self.command,
            "path": self.path,
            "request_line": self.requestline,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_length": body_length,
            "closed_early": closed_early,
        }
        if args.log:
            with log_lock, open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length)
        self.answer(send_body=True)

    def content(self, sc):
        if "body" in sc:
            return sc["body"].encode("utf-8"), None
        if self.path.startswith("/files/"):
            rel = self.path[len("/files/"):].split("?", 1)[0]
            parts = rel.split("/")
            if any(p in ("", ".", "..") for p in parts):
                return None, 400
            full = os.path.join(os.path.dirname(args.root.rstrip("/")), "files", *parts)
            if not os.path.isfile(full):
                return None, 404
            self.content_type = mimetypes.guess_type(full)[0]
            with open(full, "rb") as f:
                return f.read(), None
        if not self.path.startswith("/tools/"):
            return None, 404
        name = self.path[len("/tools/"):].split("?", 1)[0]
        if "/" in name or ".." in name or not name:
            return None, 400
        full = os.path.join(args.root, name)
        if not os.path.isfile(full):
            return None, 404
        with open(full, "rb") as f:
            return f.read(), None

    def answer(self, send_body):
        global last_request
        last_request = time.monotonic()
        sc = scenarios().get(self.path.split("?", 1)[0], {})
        if sc.get("delay_ms"):
            time.sleep(sc["delay_ms"] / 1000.0)
        self.content_type = None
        data, error = self.content(sc)
        if data is None:
            data = b"not found\n" if error == 404 else b"refused\n"
        status = sc.get("status", error or 200)
        start = 0
        rng = self.headers.get("Range")
        m = re.fullmatch(r"bytes=(\d+)-", rng or "")
        if m and not sc.get("ignore_range") and error is None and "status" not in sc:
            start = int(m.group(1))
            if start >= len(data):
                status, data, start = 416, b"", 0
            else:
                status = 206
        body = data[start:] + b"x" * int(sc.get("extra_bytes", 0))
        closed_early = False
        sent = 0
        try:
            self.send_response(status)
            if status == 206:
                self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
            if self.content_type and error is None:
                self.send_header("Content-Type", self.content_type)
            for k, v in sc.get("headers", {}).items():
                self.send_header(k, v)
            if not sc.get("no_length") and not sc.get("endless"):
                self.send_header("Content-Length", str(len(data) - start))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            if sc.get("stall"):
                # Nothing more until the peer goes away (or the idle limit).
                self.connection.settimeout(None)
                while self.connection.recv(1):
                    pass
                closed_early = True
                return
            if not send_body:
                return
            if sc.get("endless"):
                chunk = b"e" * 65536
                while True:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            limit = sc.get("close_after")
            if limit is not None:
                body = body[:limit]
            self.wfile.write(body)
            sent = len(body)
            self.wfile.flush()
            if limit is not None:
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            closed_early = True
        finally:
            self.record(closed_early, sent)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--log")
    p.add_argument("--scenarios")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--idle", type=float, default=120.0)
    args = p.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        # The handshake runs in the request thread, not in accept.
        server.socket = ctx.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        while sys.stdin.buffer.read(1):
            pass
        os._exit(0)

    def stop_when_idle():
        while True:
            time.sleep(0.5)
            if time.monotonic() - last_request > args.idle:
                os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Thread(target=stop_when_idle, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
