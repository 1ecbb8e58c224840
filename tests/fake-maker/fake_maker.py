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
  pace_ms      send the body in pieces of 64 KiB, one every this many ms
  trickle_ms   send the body one byte at a time, one every this many ms
  json         serve this value as JSON instead of a file
  times        apply the scenario to the next N requests of the path only
               (counted per scenario: "_serial" tells a new one from the last)

Pictures: POST /test/picture?path=/covers/a.png with an image/* Content-Type
and the picture's bytes as the body keeps them (200 {"path", "size"}; 400 for
another type or a path not starting with "/"); then GET of that path answers
them with that type, no token needed. A made pack's POST .../cover keeps its
body the same way under the fresh "cover" path, typed by its first bytes.

Server notice: GET /v1/notice/linux-x64 answers the file "notice.json" beside
the tools folder (404 while there is none), re-read at each request.

Diagnostic reports: POST /v1/diag answers 200 {"id": "R-<n>"}, n counting
from 1 over the server's life (scenarios apply as for any path); the request
log keeps each body ("request_json").

Cloud routes (/v1/cloud/...), from a state file (--cloud, JSON, re-read at
each request and written by the test; requests change nothing in it):
  {"users": {"<token>": {"id", "name", "username", "avatar_url"}},
   "revoked": ["<token>", ...],
   "sounds": {"<id>": {"format", "name", "owner": "<token>", "public",
                       "file": "<name in the state folder>",
                       "add_drop": ["format" | "name", ...]}},
   "discord": {"<id>": "<file name>"},
   "packs": {"<id>": <the document GET answers, as it stands>},
   "market": [<cloud sound items>],
   "terms": <the current rules version: uploads need it accepted>,
   "channels": {"<guild id>": [{"id", "name"}, ...]},
   "community": {"<user id>": {"member": bool, "join_error": "<text>"}}}
  Every /v1/cloud/ route answers 401 {"error": {"code", "message"}} to a
  missing, unknown or revoked bearer token.
  GET  /v1/cloud/sounds/{id}/file, /v1/cloud/discord/sounds/{id}/file
  POST /v1/cloud/sounds        a new record (12-character id, "sha256" of the
                               body, "mine" true, "public" from X-Tulmo-Meta)
  GET, PATCH /v1/cloud/sounds/{id}   "mine" against the caller's token; PATCH
                               keeps "public", "transcript", "transcript_lang"
  POST /v1/cloud/sounds/{id}/add     {"format", "name"} less "add_drop"
  GET  /v1/cloud/packs/{id}   a document of "packs" as it stands, else a pack
                               made by POST /v1/cloud/packs (with "mine",
                               "following" and "can_edit" for the caller)
  POST .../follow ({}, or the made pack with "following"); POST .../cover
                               ({"size"}, or the made pack with a fresh "cover")
  GET  /v1/cloud/packs?q&sort&offset  public packs of "packs" and the made ones
                               whose name holds q; "new", "popular"
                               (followers), "big" (sounds); pages of 40
  GET  /v1/cloud/packs/mine    {"items"}: the caller's made packs
  POST /v1/cloud/packs/{id}/items  on a made pack, owner or editor: {sound_ids,
                               publish} adds uploaded sounds ({done, failed} and
                               the pack), {sound_id, remove} drops one,
                               {sound_ids, remove} those the caller may
  POST /v1/cloud/packs/{id}/editors  owner only: {user_id} invites a user of
                               "users", {user_id, remove} removes (an editor
                               may remove themselves); the pack
  POST /v1/cloud/packs; PATCH, DELETE /v1/cloud/packs/{id}  make, change (name,
                               description, public, collab) and delete made
                               packs, owner only (403 otherwise)
  GET  /v1/cloud/market?q&sort&offset  (when the state has "market") its items, not hidden, whose name
                               holds q (case-folded); "new" as listed,
                               "popular" by adds, "short" by duration; pages
                               of 40 {"items", "next"}; "mine" per caller
  GET  /v1/cloud/remote        the state's "remote" replies in order, each
                               given once, then {"need_names": false, "items": []}
  "fail": {"<METHOD> <path>": status} answers that route with the status and
                               {"error": {"code": "forced", "message": "zorla"}}
  POST /v1/cloud/sounds       with the state's "upload_429" {"bodies": [...],
                               "_serial"}, the next uploads answer 429 with
                               those bodies in turn (a new "_serial" starts over)
  POST /v1/cloud/terms         {version} equal to "terms" accepts for the caller;
                               else 409 terms_outdated (uploads answer 403
                               terms_required until then, when "terms" is set)
  GET  /v1/cloud/pulse       {inbox_at, inbox_count, packs, pack_count, market}:
                               "packs" a revision raised by every made-pack
                               change, "pack_count" the caller's own, edited and
                               followed made packs, "market" the public count;
                               the state's "pulse" {"<token>": {...}} overrides
  GET  /v1/cloud/users?q       {"users"}: the other users whose name or username
                               holds q (case-folded); an empty q gives the
                               caller's recent recipients
  POST /v1/cloud/shares        {"sent": n}; the recipients become recent ones
  GET  /v1/cloud/discord/channels?guild  {"channels"} of "channels"
  GET  /v1/cloud/community     the caller's entry of "community" ({"<user id>":
                               {"member", "join_error"}}), else {}; POST
                               answers {"url"} of a Discord authorisation page
  any other /v1/cloud/ path    200 {"method", "target", "body"}

Discord sign-in routes (/v1/auth/...), no token needed:
  POST /v1/auth/discord/start  200 {"url": "https://discord.com/oauth2/authorize?…",
                               "login_id", "poll_secret"}, fresh values each time
  POST /v1/auth/poll           202 until the state file's "logins" names the
                               request's login_id (with its poll_secret):
                               {"logins": {"<login_id>": {"poll_secret",
                                 "answer": <the 200 body: token, expires_at, user>}
                                 | {"poll_secret", "status", "answer": <body>}}}
                               A token in a 200 answer is then known to the
                               /v1/cloud/ routes as that user. Scenarios force
                               anything else (malformed bodies, 502 HTML, ...).

Request log (--log, one JSON object a line, written when the answer is done):
  {"method", "path", "request_line", "headers": [[name, value], ...],
   "body_length", "closed_early", "request_body_length",
   "request_body_sha256", "request_body_head" (the first 8 bytes as hex),
   "request_json" (the body when it is JSON), "meta" (X-Tulmo-Meta decoded)}
"""

import argparse
import base64
import hashlib
import http.server
import json
import mimetypes
import os
import random
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

args = None
log_lock = threading.Lock()
# Requests counted as they arrive: an entry is written when its answer ends,
# so a quick later request may be written first; "arrival" gives the order.
arrivals = 0
state_lock = threading.Lock()
# Diagnostic reports: the last report code given ("R-<n>").
diag_lock = threading.Lock()
diag_count = 0
# Per (path, scenario serial): how many requests a "times" scenario answered.
scenario_counts = {}
# Records made by requests: id -> record (with "owner" token).
cloud_records = {}
# Raised on every change of a made pack: the pulse's "packs" revision.
pack_revision = [0]
# Members that PATCH requests changed: id -> {member: value}.
cloud_patches = {}
# How many of the state's "remote" replies GET /v1/cloud/remote has given.
remote_served = 0
# Packs made by requests: id -> pack (with "owner_token" and "followers_of").
made_packs = {}
# Follows of the packs the test gave: id -> tokens (the market list shows them).
given_follows = {}
# Callers who accepted the rules: token -> version.
terms_accepted = {}
# Per caller: the ids of the users they shared with, the latest last.
recent_recipients = {}
# Pictures kept by POST /test/picture or a made pack's cover: path -> (type, bytes).
pictures = {}
last_request = time.monotonic()


def scenarios():
    if not args.scenarios or not os.path.exists(args.scenarios):
        return {}
    with open(args.scenarios, encoding="utf-8") as f:
        return json.load(f)


def cloud_state():
    if not args.cloud or not os.path.exists(args.cloud):
        return {}
    with open(args.cloud, encoding="utf-8") as f:
        return json.load(f)


def active_scenario(path):
    sc = scenarios().get(path, {})
    if "times" not in sc:
        return sc
    key = (path, sc.get("_serial"))
    with state_lock:
        n = scenario_counts.get(key, 0)
        scenario_counts[key] = n + 1
    return sc if n < sc["times"] else {}


def decode_meta(text):
    try:
        padded = text + "=" * (-len(text) % 4)
        return json.loads(base64.urlsafe_b64decode(padded.encode("ascii")).decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None


def json_bytes(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def picture_type(data):
    """The image type of a picture by its first bytes (uploads come untyped)."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if data.startswith(b"\xff\xd8\xff"):
        return "image/jpeg"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return "image/gif"
    return "application/octet-stream"


def new_cloud_id():
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    return "".join(random.choice(alphabet) for _ in range(12))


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
            "arrival": getattr(self, "arrival", 0),
        }
        body = getattr(self, "request_body", b"")
        entry["request_body_length"] = len(body)
        entry["request_body_sha256"] = hashlib.sha256(body).hexdigest()
        entry["request_body_head"] = body[:8].hex()
        try:
            entry["request_json"] = json.loads(body.decode("utf-8")) if body else None
        except (ValueError, UnicodeDecodeError):
            entry["request_json"] = None
        meta = self.headers.get("X-Tulmo-Meta")
        entry["meta"] = decode_meta(meta) if meta is not None else None
        if args.log:
            with log_lock, open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length)

    def do_POST(self):
        self.read_body()
        self.answer(send_body=True)

    def do_PATCH(self):
        self.read_body()
        self.answer(send_body=True)

    def do_DELETE(self):
        self.read_body()
        self.answer(send_body=True)

    def cloud_record(self, st, sound_id):
        with state_lock:
            record = dict(cloud_records.get(sound_id, {}))
            patch = dict(cloud_patches.get(sound_id, {}))
        if not record:
            given = st.get("sounds", {}).get(sound_id)
            if given is None:
                return None
            record = {"id": sound_id, "name": given.get("name"), "format": given.get("format"),
                      "public": bool(given.get("public")), "owner": given.get("owner")}
            if "file" in given:
                with open(os.path.join(os.path.dirname(args.cloud), given["file"]), "rb") as f:
                    record["sha256"] = hashlib.sha256(f.read()).hexdigest()
        record.update(patch)
        return record

    def record_reply(self, record, token):
        out = {k: v for k, v in record.items() if k != "owner"}
        out["mine"] = record.get("owner") == token
        owner = cloud_state().get("users", {}).get(record.get("owner"))
        if isinstance(owner, dict):
            out["owner"] = owner
        return json_bytes(out), 200

    def cloud_content(self):
        """(bytes, status) of a /v1/cloud/ route."""
        st = cloud_state()
        auth = self.headers.get("Authorization") or ""
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else None
        users = dict(st.get("users", {}))
        for login in st.get("logins", {}).values():
            answer = login.get("answer")
            if login.get("status", 200) == 200 and isinstance(answer, dict) \
                    and isinstance(answer.get("token"), str):
                users[answer["token"]] = answer.get("user")
        if token not in users or token in st.get("revoked", []):
            return json_bytes({"error": {"code": "unauthorized",
                                         "message": "oturum geçersiz"}}), 401
        method = self.command
        path = self.path.split("?", 1)[0]
        body = getattr(self, "request_body", b"")
        folder = os.path.dirname(args.cloud)
        forced = st.get("fail", {}).get(method + " " + path)
        if forced:
            return json_bytes({"error": {"code": "forced", "message": "zorla"}}), int(forced)
        if path == "/v1/cloud/remote" and method == "GET":
            global remote_served
            replies = st.get("remote", [])
            with state_lock:
                n = remote_served
                if n < len(replies):
                    remote_served += 1
            if n < len(replies):
                return json_bytes(replies[n]), 200
            return json_bytes({"need_names": False, "items": []}), 200
        m = re.fullmatch(r"/v1/cloud/sounds/([^/]+)/file", path)
        if m and method == "GET":
            given = st.get("sounds", {}).get(m.group(1))
            if not given or "file" not in given:
                return b"not found\n", 404
            with open(os.path.join(folder, given["file"]), "rb") as f:
                return f.read(), 200
        m = re.fullmatch(r"/v1/cloud/discord/sounds/([^/]+)/file", path)
        if m and method == "GET":
            name = st.get("discord", {}).get(m.group(1))
            # A name without its file is a missing sound, not a dropped connection.
            if not name or not os.path.isfile(os.path.join(folder, name)):
                return b"not found\n", 404
            with open(os.path.join(folder, name), "rb") as f:
                return f.read(), 200
        queued = st.get("upload_429")
        if path == "/v1/cloud/sounds" and method == "POST" and isinstance(queued, dict):
            key = ("upload_429", queued.get("_serial", 0))
            bodies = queued.get("bodies") or []
            with state_lock:
                n = scenario_counts.get(key, 0)
                if n < len(bodies):
                    scenario_counts[key] = n + 1
                    return json_bytes(bodies[n]), 429
        if path == "/v1/cloud/sounds" and method == "POST" and "terms" in st:
            with state_lock:
                accepted = terms_accepted.get(token)
            if accepted != st["terms"]:
                return json_bytes({"error": {"code": "terms_required",
                                             "message": "önce kuralları kabul et"}}), 403
        if path == "/v1/cloud/sounds" and method == "POST":
            meta = decode_meta(self.headers.get("X-Tulmo-Meta") or "") or {}
            record = {"id": new_cloud_id(), "name": meta.get("name"),
                      "sha256": hashlib.sha256(body).hexdigest(),
                      "public": bool(meta.get("public")), "owner": token}
            with state_lock:
                cloud_records[record["id"]] = record
            return self.record_reply(record, token)
        m = re.fullmatch(r"/v1/cloud/sounds/([^/]+)/add", path)
        if m and method == "POST":
            given = st.get("sounds", {}).get(m.group(1))
            if not given:
                return json_bytes({"error": {"code": "not_found", "message": "yok"}}), 404
            out = {"format": given.get("format"), "name": given.get("name")}
            for k in given.get("add_drop", []):
                out.pop(k, None)
            return json_bytes(out), 200
        m = re.fullmatch(r"/v1/cloud/sounds/([^/]+)", path)
        if m and method in ("GET", "PATCH"):
            record = self.cloud_record(st, m.group(1))
            if record is None:
                return json_bytes({"error": {"code": "not_found", "message": "yok"}}), 404
            if method == "PATCH":
                change = json.loads(body.decode("utf-8") or "{}")
                with state_lock:
                    patch = cloud_patches.setdefault(m.group(1), {})
                    for k in ("public", "transcript", "transcript_lang"):
                        if k in change:
                            patch[k] = change[k]
                record = self.cloud_record(st, m.group(1))
            return self.record_reply(record, token)
        if path == "/v1/cloud/terms" and method == "POST":
            asked = json.loads(body.decode("utf-8") or "{}")
            current = st.get("terms", 1)
            if not isinstance(asked, dict) or asked.get("version") != current:
                return json_bytes({"error": {"code": "terms_outdated",
                                             "message": "kurallar değişti"}}), 409
            with state_lock:
                terms_accepted[token] = current
            return b"{}", 200
        query = urllib.parse.parse_qs(self.path.split("?", 1)[1] if "?" in self.path else "")
        if path == "/v1/cloud/pulse" and method == "GET":
            me = (users.get(token) or {}).get("id")
            with state_lock:
                count = sum(1 for p in made_packs.values()
                            if p["owner_token"] == token or token in p["followers_of"]
                            or any(e.get("id") == me for e in p["editors"]))
                made = pack_revision[0]
                public = sum(1 for r in cloud_records.values() if r.get("public"))
            pulse = {"inbox_at": 0, "inbox_count": 0, "packs": made, "pack_count": count,
                     "market": len(st.get("market", [])) + public}
            pulse.update((st.get("pulse") or {}).get(token) or {})
            return json_bytes(pulse), 200
        if path == "/v1/cloud/users" and method == "GET":
            q = (query.get("q") or [""])[0].casefold()
            others = [u for t, u in users.items() if t != token and isinstance(u, dict)]
            if q == "":
                with state_lock:
                    ids = list(reversed(recent_recipients.get(token, [])))
                found = [u for i in ids for u in others if u.get("id") == i]
            else:
                found = [u for u in others if q in str(u.get("name", "")).casefold()
                         or q in str(u.get("username", "")).casefold()]
            return json_bytes({"users": found}), 200
        if path == "/v1/cloud/shares" and method == "POST":
            asked = json.loads(body.decode("utf-8") or "{}")
            to = [i for i in asked.get("to", []) if isinstance(i, str)]
            with state_lock:
                recent = recent_recipients.setdefault(token, [])
                for i in to:
                    if i in recent:
                        recent.remove(i)
                    recent.append(i)
            return json_bytes({"sent": len(to)}), 200
        if path == "/v1/cloud/community":
            if method == "POST":
                return json_bytes({"url": "https://discord.com/oauth2/authorize?client_id=community"}), 200
            me = (users.get(token) or {}).get("id")
            return json_bytes(st.get("community", {}).get(me, {})), 200
        if path == "/v1/cloud/discord/channels" and method == "GET":
            guild = (query.get("guild") or [""])[0]
            return json_bytes({"channels": st.get("channels", {}).get(guild, [])}), 200
        if path == "/v1/cloud/market" and method == "GET" and "market" in st:
            return self.market(st, token)
        if path == "/v1/cloud/packs" and method in ("GET", "POST"):
            return self.pack_list(st, token, users, query, body)
        if path == "/v1/cloud/packs/mine" and method == "GET":
            with state_lock:
                own = [self.pack_view(p, token, users) for p in reversed(list(made_packs.values()))
                       if p["owner_token"] == token]
            return json_bytes({"items": own}), 200
        m = re.fullmatch(r"/v1/cloud/packs/([^/]+)", path)
        if m and method == "GET":
            packs = st.get("packs", {})
            if m.group(1) in packs:
                return json_bytes(packs[m.group(1)]), 200
        if m and m.group(1) in made_packs and method in ("GET", "PATCH", "DELETE"):
            return self.made_pack(m.group(1), token, users, body)
        if m and method == "GET":
            return json_bytes({"error": {"code": "not_found", "message": "paket yok"}}), 404
        m = re.fullmatch(r"/v1/cloud/packs/([^/]+)/follow", path)
        if m and method == "POST":
            asked = json.loads(body.decode("utf-8") or "{}")
            if m.group(1) not in made_packs:
                with state_lock:
                    fans = given_follows.setdefault(m.group(1), set())
                    if asked.get("follow") is False:
                        fans.discard(token)
                    else:
                        fans.add(token)
                return b"{}", 200
            with state_lock:
                fans = made_packs[m.group(1)]["followers_of"]
                if asked.get("follow") is False:
                    fans.discard(token)
                else:
                    fans.add(token)
            return json_bytes(self.pack_view(made_packs[m.group(1)], token, users)), 200
        m = re.fullmatch(r"/v1/cloud/packs/([^/]+)/(items|editors)", path)
        if m and method == "POST" and m.group(1) in made_packs:
            return self.pack_members(m.group(1), m.group(2), token, users, body)
        m = re.fullmatch(r"/v1/cloud/packs/([^/]+)/cover", path)
        if m and method == "POST":
            if m.group(1) not in made_packs:
                return json_bytes({"size": len(body)}), 200
            with state_lock:
                cover = "/covers/%s-%s.png" % (m.group(1), new_cloud_id())
                made_packs[m.group(1)]["cover"] = cover
                pictures[cover] = (picture_type(body), body)
                pack_revision[0] += 1
            return json_bytes(self.pack_view(made_packs[m.group(1)], token, users)), 200
        try:
            echoed = json.loads(body.decode("utf-8")) if body else None
        except (ValueError, UnicodeDecodeError):
            echoed = None
        return json_bytes({"method": method, "target": self.path, "body": echoed}), 200

    def pack_view(self, pack, token, users):
        out = {k: v for k, v in pack.items() if k not in ("owner_token", "followers_of")}
        out["owner"] = users.get(pack["owner_token"])
        out["mine"] = pack["owner_token"] == token
        out["following"] = token in pack["followers_of"]
        out["followers"] = len(pack["followers_of"])
        me = (users.get(token) or {}).get("id")
        out["can_edit"] = out["mine"] or any(e.get("id") == me for e in pack["editors"])
        return out

    def pack_members(self, pack_id, what, token, users, body):
        pack = made_packs[pack_id]
        asked = json.loads(body.decode("utf-8") or "{}")
        me = users.get(token) or {}
        editor = any(e.get("id") == me.get("id") for e in pack["editors"])
        leaving = what == "editors" and asked.get("remove") and asked.get("user_id") == me.get("id")
        if pack["owner_token"] != token and not leaving and (what == "editors" or not editor):
            return json_bytes({"error": {"code": "forbidden", "message": "paket senin değil"}}), 403
        done = failed = 0
        with state_lock:
            if what == "editors":
                uid = asked.get("user_id")
                pack["editors"] = [e for e in pack["editors"] if e.get("id") != uid]
                if not asked.get("remove"):
                    user = next((u for u in users.values() if isinstance(u, dict) and u.get("id") == uid), None)
                    if user is None:
                        return json_bytes({"error": {"code": "not_found", "message": "kullanıcı yok"}}), 404
                    pack["editors"].append(user)
            elif asked.get("remove") and "sound_ids" in asked:
                # Only the owner or whoever added a sound removes it.
                keep = []
                wanted = set(asked.get("sound_ids") or [])
                for i in pack["items"]:
                    mine = pack["owner_token"] == token or (i.get("added_by") or {}).get("id") == me.get("id")
                    if i["id"] in wanted and mine:
                        done += 1
                    else:
                        failed += i["id"] in wanted
                        keep.append(i)
                pack["items"] = keep
            elif asked.get("remove"):
                pack["items"] = [i for i in pack["items"] if i.get("id") != asked.get("sound_id")]
            else:
                have = {i["id"] for i in pack["items"]}
                for sid in asked.get("sound_ids", []):
                    record = cloud_records.get(sid)
                    if record is None or sid in have:
                        failed += 1
                        continue
                    have.add(sid)
                    done += 1
                    pack["items"].append({"id": sid, "name": record.get("name"), "category": None,
                                          "transcript": None, "duration_ms": 0, "format": "ogg",
                                          "added_by": me or None, "added_at": int(time.time() * 1000)})
            pack["sounds"] = len(pack["items"])
            pack_revision[0] += 1
        out = self.pack_view(pack, token, users)
        if what == "items" and "sound_ids" in asked:
            out = dict(out, done=done, failed=failed)
        return json_bytes(out), 200

    def pack_list(self, st, token, users, query, body):
        if self.command == "POST":
            asked = json.loads(body.decode("utf-8") or "{}")
            pack = {"id": new_cloud_id(), "name": asked.get("name"),
                    "description": asked.get("description"), "public": bool(asked.get("public")),
                    "collab": bool(asked.get("collab")), "cover": None, "sounds": 0,
                    "items": [], "editors": [], "duration_ms": 0, "owner_token": token,
                    "followers_of": set()}
            with state_lock:
                made_packs[pack["id"]] = pack
                pack_revision[0] += 1
            return json_bytes(self.pack_view(pack, token, users)), 200
        q = (query.get("q") or [""])[0].casefold()
        sort = (query.get("sort") or ["new"])[0]
        offset = int((query.get("offset") or ["0"])[0])
        with state_lock:
            made = [self.pack_view(p, token, users) for p in reversed(list(made_packs.values()))]
        given = [dict(p, mine=False) for p in st.get("packs", {}).values()]
        with state_lock:
            for p in given:
                if p.get("id") in given_follows:
                    p["following"] = token in given_follows[p["id"]]
        packs = [p for p in made + given
                 if p.get("public") and q in str(p.get("name", "")).casefold()]
        if sort == "popular":
            packs.sort(key=lambda p: -int(p.get("followers", 0)))
        elif sort == "big":
            packs.sort(key=lambda p: -int(p.get("sounds", 0)))
        page = packs[offset:offset + 40]
        more = offset + 40 if offset + 40 < len(packs) else None
        return json_bytes({"items": page, "next": more}), 200

    def made_pack(self, pack_id, token, users, body):
        pack = made_packs[pack_id]
        if self.command == "GET":
            return json_bytes(self.pack_view(pack, token, users)), 200
        if pack["owner_token"] != token:
            return json_bytes({"error": {"code": "forbidden", "message": "paket senin değil"}}), 403
        if self.command == "DELETE":
            with state_lock:
                made_packs.pop(pack_id, None)
                pack_revision[0] += 1
            return b"{}", 200
        change = json.loads(body.decode("utf-8") or "{}")
        with state_lock:
            pack_revision[0] += 1
            for k in ("name", "description", "public", "collab"):
                if k in change:
                    pack[k] = change[k]
        return json_bytes(self.pack_view(pack, token, users)), 200

    def auth_content(self):
        """(bytes, status) of the Discord sign-in routes."""
        path = self.path.split("?", 1)[0]
        if path == "/v1/auth/discord/start" and self.command == "POST":
            login_id = "%032x" % random.getrandbits(128)
            return json_bytes({"url": "https://discord.com/oauth2/authorize?state=" + login_id,
                               "login_id": login_id,
                               "poll_secret": "%032x" % random.getrandbits(128)}), 200
        if path == "/v1/auth/poll" and self.command == "POST":
            try:
                asked = json.loads(getattr(self, "request_body", b"").decode("utf-8"))
            except (ValueError, UnicodeDecodeError):
                asked = None
            if not isinstance(asked, dict):
                return json_bytes({"error": {"code": "bad_request", "message": "istek"}}), 400
            login = cloud_state().get("logins", {}).get(asked.get("login_id"))
            if not login or login.get("poll_secret") != asked.get("poll_secret"):
                return b"{}", 202
            return json_bytes(login.get("answer")), login.get("status", 200)
        return b"not found\n", 404

    def market(self, st, token):
        query = urllib.parse.parse_qs(self.path.split("?", 1)[1] if "?" in self.path else "")
        q = (query.get("q") or [""])[0].casefold()
        sort = (query.get("sort") or ["new"])[0]
        offset = int((query.get("offset") or ["0"])[0])
        items = [dict(i) for i in st.get("market", []) if not i.get("hidden") and q in str(i.get("name", "")).casefold()]
        if sort == "popular":
            items.sort(key=lambda i: -int(i.get("adds", 0)))
        elif sort == "short":
            items.sort(key=lambda i: int(i.get("duration_ms", 0)))
        for i in items:
            i["mine"] = i.pop("owner_token", None) == token
        page = items[offset:offset + 40]
        more = offset + 40 if offset + 40 < len(items) else None
        return json_bytes({"items": page, "next": more}), 200

    def picture_content(self):
        """(bytes, status) of POST /test/picture: keeps a picture for GET."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        where = (query.get("path") or [""])[0]
        kind = (self.headers.get("Content-Type") or "").split(";", 1)[0].strip().lower()
        if self.command != "POST" or not where.startswith("/") or not kind.startswith("image/"):
            return None, 400
        with state_lock:
            pictures[where.split("?", 1)[0]] = (kind, getattr(self, "request_body", b""))
        return json_bytes({"path": where, "size": len(getattr(self, "request_body", b""))}), None

    def content(self, sc):
        if "body" in sc:
            return sc["body"].encode("utf-8"), None
        if "json" in sc:
            return json_bytes(sc["json"]), None
        path = self.path.split("?", 1)[0]
        if path == "/test/picture":
            return self.picture_content()
        if self.command in ("GET", "HEAD"):
            with state_lock:
                picture = pictures.get(path)
            if picture is not None:
                self.content_type = picture[0]
                return picture[1], None
        if self.path.startswith("/v1/auth/"):
            data, status = self.auth_content()
            return data, (None if status == 200 else status)
        if self.path.startswith("/v1/cloud/"):
            data, status = self.cloud_content()
            return data, (None if status == 200 else status)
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
        # The signed server notice: the envelope the test placed.
        if self.path.split("?", 1)[0] == "/v1/notice/linux-x64":
            full = os.path.join(os.path.dirname(args.root.rstrip("/")), "notice.json")
            if not os.path.isfile(full):
                return None, 404
            self.content_type = "application/json"
            with open(full, "rb") as f:
                return f.read(), None
        # Diagnostic reports: every POST gets the next report code.
        if self.path.split("?", 1)[0] == "/v1/diag":
            if self.command != "POST":
                return None, 405
            global diag_count
            with diag_lock:
                diag_count += 1
                n = diag_count
            return json_bytes({"id": "R-%d" % n}), None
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
        global last_request, arrivals
        last_request = time.monotonic()
        with log_lock:
            arrivals += 1
            self.arrival = arrivals
        sc = active_scenario(self.path.split("?", 1)[0])
        if sc.get("delay_ms"):
            time.sleep(sc["delay_ms"] / 1000.0)
        self.content_type = None
        data, error = self.content(sc)
        if data is None:
            data = b"not found\n" if error == 404 else b"refused\n"
        if "body" not in sc and "json" not in sc and "status" in sc:
            # A forced status answers with its own small body.
            data = b"" if sc["status"] == 204 else data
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
            if sc.get("trickle_ms"):
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    sent = i + 1
                    time.sleep(sc["trickle_ms"] / 1000.0)
            elif sc.get("pace_ms"):
                for i in range(0, len(body), 65536):
                    self.wfile.write(body[i:i + 65536])
                    self.wfile.flush()
                    sent = min(i + 65536, len(body))
                    time.sleep(sc["pace_ms"] / 1000.0)
            else:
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
    p.add_argument("--cloud")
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
