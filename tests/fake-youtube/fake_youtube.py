#!/usr/bin/python3
"""Stand-in sign-in and video sites for tulmo-ui's YouTube sign-in window.

One server on 127.0.0.1 plays two hosts, told apart by the Host header:
"127.0.0.1:<port>" is the sign-in site and "localhost:<port>" the video site.
Prints its port on the first line of standard output; ends when standard
input closes. Every page report goes to the log file (--log), one JSON line
each.

  sign-in  GET /ServiceLogin   checks service=youtube and that continue is the
                               video site's home page; the page reports what
                               it sees of the app's handler and script and
                               whether an app file loads as its script, tries
                               to load the app's own page, reports where it is
                               then, and moves on to the video site
  video    GET /signin/done    sets SAPISID (no expiry) and LOGIN_INFO (an
                               expiry), then redirects to "/"
  video    GET /               the home page
  both     GET /report?...     appends the query as a JSON line to the log
"""

import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOGIN_INFO_EXPIRES = "Tue, 01 Jan 2030 00:00:00 GMT"  # 1893456000

SIGN_IN_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Oturum aç</title>
<style>body{font:16px sans-serif;margin:40px;color:#202124}
h1{font-weight:400}input,button{font:inherit;padding:8px;margin:6px 0;width:100%%}</style>
</head><body>
<h1>Oturum açın</h1><p>YouTube'a devam etmek için</p>
<input value="ada@example.com" aria-label="E-posta"><button id="next">Sonraki</button>
<script>
const report = (o) => fetch("/report?" + new URLSearchParams(o), {cache: "no-store"});
(async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const asset = await new Promise((resolve) => {
    const s = document.createElement("script");
    s.onload = () => resolve("loaded");
    s.onerror = () => resolve("refused");
    s.src = "tulmo-app://main/index.html";
    document.head.appendChild(s);
  });
  await report({step: "handler", handler: typeof (handlers && handlers.tulmo),
                shell: typeof window.__TULMO__, emit: typeof window.__tulmoEmit, asset});
  try { location.href = "tulmo-app://main/index.html"; } catch (e) {}
  await new Promise((r) => setTimeout(r, 1500));
  await report({step: "after-app-scheme", at: location.href});
  location.href = %s;
})();
</script></body></html>
"""


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def report(self, entry):
        with self.server.log_lock, open(self.server.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        port = self.server.server_address[1]
        host = self.headers.get("Host", "")
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        video = f"http://localhost:{port}"
        html = [("Content-Type", "text/html; charset=utf-8")]
        if url.path == "/report":
            self.report({"host": host, **query})
            return self.send(204)
        if host == f"127.0.0.1:{port}" and url.path == "/ServiceLogin":
            ok = query.get("service") == "youtube" and query.get("continue") == video + "/"
            self.report({"host": host, "step": "service-login", "ok": ok, "query": url.query})
            if not ok:
                return self.send(400, b"bad sign-in request", html)
            page = SIGN_IN_PAGE % json.dumps(video + "/signin/done")
            return self.send(200, page.encode(), html)
        if host == f"localhost:{port}" and url.path == "/signin/done":
            self.report({"host": host, "step": "signin-done"})
            return self.send(302, b"", [
                ("Set-Cookie", "SAPISID=sapi-1; Path=/"),
                ("Set-Cookie", f"LOGIN_INFO=li-1; Path=/; Expires={LOGIN_INFO_EXPIRES}"),
                ("Location", "/"),
            ])
        if host == f"localhost:{port}" and url.path == "/":
            self.report({"host": host, "step": "home"})
            return self.send(200, b"<!doctype html><title>Video</title><h1>Video</h1>", html)
        self.send(404, b"not found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log = args.log
    server.log_lock = threading.Lock()
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
