#!/usr/bin/env python3
"""The web tests' own server, on 127.0.0.1 only.

One process listens on four ports: plain HTTP, and TLS with a certificate
for 127.0.0.1 under a test CA ("good"), for another host name under the same
CA ("wronghost") and self-signed ("selfsigned"). Certificates are made at
start with openssl. It writes {"plain": port, ..., "ca": path} to the ready
file once listening, logs every request's method and path to the log file,
and stops by itself after a request budget or when idle.

Paths:
  /echo                  JSON of the method, path, headers and body
  /etag?v=TEXT           200 "tagged" with the header "ETag: TEXT" (or
                         "Etag" when name=Etag)
  /status/N              status N with the body "refused"
  /empty                 200 without a body
  /short                 Content-Length 100, 10 bytes, then the end
  /hang                  a few bytes, then silence for up to 10 seconds
  /file?len=N[&norange=1][&tag=T]
                         N bytes of a fixed pattern (byte i = (i*7+3)%256),
                         206 for a Range unless norange; 304 when the
                         If-None-Match value is "T" (quoted)
  /sync/1/NAME.json      the manifest FOLDER/store/NAME.json, tagged with its
                         MD5 (304 when If-None-Match names it); the request's
                         headers go to FOLDER/store/NAME.headers (JSON)
  /sync/c/FILE[?norange=1]
                         the bytes of FOLDER/store/c/FILE, 206 for a Range
                         unless norange
  /m/MODE/1/auth/...     the OAuth endpoints (MODE: ok, tokenonly, numeric,
                         empty, amp); any other /m/MODE/ path is a signed
                         resource answering JSON of its checks
"""
import argparse
import hashlib
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1.rfc5849 import signature as oauth_signature
from oauthlib.oauth1.rfc5849 import utils as oauth_utils

CONSUMER_KEY = "0123456789abcdef0123456789abcdef01234567a"
CONSUMER_SECRET = "fedcba9876543210fedcba9876543210"
VERIFIERS = {"ok": "v3rifier", "amp": "a&b=c d", "tokenonly": "x", "empty": "x"}


def pattern(start, length):
    block = bytes((i * 7 + 3) % 256 for i in range(256 * 7))
    out = bytearray()
    offset = start
    while len(out) < length:
        i = offset % 256
        piece = block[i:i + min(256 * 6, length - len(out))]
        out += piece
        offset += len(piece)
    return bytes(out)


class Signature:
    def __init__(self, value):
        self.signature = value


def plaintext_ok(params, token_secret):
    return oauth_signature.verify_plaintext(
        Signature(params.get("oauth_signature", "")), CONSUMER_SECRET, token_secret)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=(), close=False):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 304:
            self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if status != 304 and self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def handle_any(self):
        server = self.server
        server.touch()
        with server.log_lock:
            with open(server.log_path, "a") as log:
                log.write("%s %s\n" % (self.command, self.path))
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        path = url.path
        body = self.body()
        if path == "/echo":
            info = {"method": self.command, "path": self.path, "body": body.decode("latin-1"),
                    "headers": [[k, v] for k, v in self.headers.items()]}
            self.reply(200, json.dumps(info).encode())
        elif path == "/etag":
            self.reply(200, b"tagged", [(query.get("name", "ETag"), query.get("v", ""))])
        elif path.startswith("/status/"):
            self.reply(int(path[8:]), b"refused")
        elif path == "/empty":
            self.reply(200, b"")
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/hang":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"slow")
            self.wfile.flush()
            # No end of its own (the server ends it only on its way down): what
            # ends the transfer is the client's time limit or stop flag, however
            # slow the machine.
            while not server.stopping:
                time.sleep(0.05)
            self.close_connection = True
        elif path == "/file":
            self.serve_file(query)
        elif path.startswith("/sync/"):
            self.serve_sync(urllib.parse.unquote(path), query)
        elif path.startswith("/m/"):
            self.serve_oauth(path, query, body)
        else:
            self.reply(404, b"no such path")

    def serve_file(self, query):
        length = int(query.get("len", "0"))
        tag = query.get("tag")
        headers = [("ETag", '"%s"' % tag)] if tag else []
        if tag and self.headers.get("If-None-Match") == '"%s"' % tag:
            self.reply(304, headers=headers)
            return
        wanted = self.headers.get("Range")
        start = 0
        status = 200
        if wanted and not query.get("norange"):
            start = int(wanted.split("=")[1].split("-")[0])
            if start >= length:
                self.reply(416, b"", [("Content-Range", "bytes */%d" % length)])
                return
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, length - 1, length)))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(length - start))
        self.end_headers()
        chunk = pattern(0, 256 * 1024)
        offset = start
        while offset < length:
            first = offset % 256
            size = min(length - offset, len(chunk) - 256)
            self.wfile.write(chunk[first:first + size])
            offset += size

    def serve_sync(self, path, query):
        store = os.path.join(self.server.folder, "store")
        name = os.path.basename(path)
        if path.startswith("/sync/1/") and name.endswith(".json"):
            base = name[:-5]
            with open(os.path.join(store, base + ".headers"), "w") as out:
                json.dump([[k, v] for k, v in self.headers.items()], out)
            try:
                with open(os.path.join(store, name), "rb") as f:
                    data = f.read()
            except OSError:
                self.reply(404, b"no manifest")
                return
            tag = hashlib.md5(data).hexdigest()
            headers = [("ETag", '"%s"' % tag)]
            if self.headers.get("If-None-Match") == '"%s"' % tag:
                self.reply(304, headers=headers)
            else:
                self.reply(200, data, headers)
            return
        try:
            with open(os.path.join(store, "c", name), "rb") as f:
                data = f.read()
        except OSError:
            self.reply(404, b"no content")
            return
        wanted = self.headers.get("Range")
        if wanted and not query.get("norange"):
            start = int(wanted.split("=")[1].split("-")[0])
            if start >= len(data):
                self.reply(416, b"", [("Content-Range", "bytes */%d" % len(data))])
                return
            self.reply(206, data[start:], [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))])
            return
        self.reply(200, data)

    def serve_oauth(self, path, query, body):
        parts = path.split("/")
        mode = parts[2]
        rest = "/".join(parts[3:])
        params = dict(urllib.parse.parse_qsl(body.decode(), keep_blank_values=True))
        state = self.server.oauth
        if rest == "1/auth/request_token":
            ok = params.get("oauth_consumer_key") == CONSUMER_KEY and plaintext_ok(params, "") \
                and "oauth_token" not in params
            state["request_token_ok"] = ok
            text = "oauth_token=rt" if mode == "tokenonly" else "oauth_token=rt&oauth_token_secret=rs"
            self.reply(200 if ok else 401, text.encode())
        elif rest == "1/auth/authorize_admin":
            ok = params.get("oauth_token") == "rt" and plaintext_ok(params, "rs")
            if mode == "empty":
                self.reply(200 if ok else 401, b"")
            elif mode == "numeric":
                self.reply(200 if ok else 401, b'{"oauth_verifier": 12345}')
            else:
                self.reply(200 if ok else 401, json.dumps({"oauth_verifier": VERIFIERS[mode]}).encode())
        elif rest == "1/auth/access_token":
            # The verifier may come in the query or, signed, in the body.
            verifier = query.get("oauth_verifier", params.get("oauth_verifier"))
            ok = params.get("oauth_token") == "rt" and plaintext_ok(params, "rs") \
                and verifier == VERIFIERS.get(mode)
            self.reply(200 if ok else 401, b"oauth_token=at&oauth_token_secret=as")
        else:
            lines = [v for k, v in self.headers.items() if k.lower() == "authorization"]
            checks = {"lines": len(lines), "method": self.command, "body": body.decode("latin-1"),
                      "order": [k for k in self.headers.keys()]}
            if len(lines) == 1:
                # Header values are percent-encoded (RFC 5849, 3.5.1).
                pairs = {k: oauth_utils.unescape(v) for k, v in oauth_utils.parse_authorization_header(lines[0])}
                checks["realm"] = pairs.get("realm")
                checks["ok"] = pairs.get("oauth_token") == "at" and \
                    pairs.get("oauth_consumer_key") == CONSUMER_KEY and plaintext_ok(pairs, "as")
            self.reply(200, json.dumps(checks).encode())


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, shared, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        if context:
            self.socket = context.wrap_socket(self.socket, server_side=True)
        self.__dict__.update(shared)

    def touch(self):
        with self.log_lock:
            self.counts[0] += 1
            self.last[0] = time.time()


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def path(name):
        return os.path.join(folder, name)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Loopback Test CA",
        "-keyout", path("ca.key"), "-out", path("ca.pem"))
    for name, san in (("good", "IP:127.0.0.1"), ("wronghost", "DNS:other.invalid")):
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=%s" % name, "-keyout", path(name + ".key"),
            "-out", path(name + ".csr"))
        with open(path(name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\n" % san)
        run("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-days", "2", "-extfile", path(name + ".ext"), "-out", path(name + ".pem"))
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path("selfsigned.key"), "-out",
        path("selfsigned.pem"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--budget", type=int, default=5000)
    parser.add_argument("--idle", type=float, default=300.0)
    args = parser.parse_args()
    make_certificates(args.folder)
    shared = {"log_path": os.path.join(args.folder, "requests.log"), "log_lock": threading.Lock(),
              "counts": [0], "last": [time.time()], "stopping": False, "oauth": {}, "folder": args.folder}
    open(shared["log_path"], "w").close()
    servers = {"plain": Server(shared)}
    for name in ("good", "wronghost", "selfsigned"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.folder, name + ".pem"), os.path.join(args.folder, name + ".key"))
        servers[name] = Server(shared, context)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ready = {name: server.server_address[1] for name, server in servers.items()}
    ready["ca"] = os.path.join(args.folder, "ca.pem")
    with open(os.path.join(args.folder, "ready.tmp"), "w") as out:
        json.dump(ready, out)
    os.rename(os.path.join(args.folder, "ready.tmp"), os.path.join(args.folder, "ready.json"))
    while shared["counts"][0] < args.budget and time.time() - shared["last"][0] < args.idle:
        time.sleep(0.2)
    for server in servers.values():
        server.stopping = True
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
