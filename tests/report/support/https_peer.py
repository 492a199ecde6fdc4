#!/usr/bin/env python3
"""A small HTTPS peer on 127.0.0.1 for the report tests.

Usage: https_peer.py DIR [HOST...]

Makes a self-signed certificate for 127.0.0.1 (and the host names given, for a
machine whose curl.exe routes those names here) in DIR (cert.pem, key.pem), listens
on a free port and prints the port on its first line of output. Every request is
appended to DIR/requests.jsonl as one JSON line (method, path, headers with
lower-case names, body as text) before it is answered. DIR/answer.json says how
to answer, and is read again for every request:

  {"status": 200, "body": "...", "mode": "reply"}

"paths" may hold such an answer per request path, in place of the general one.

modes: "reply" (a body with Content-Length), "chunked" (the same body in chunks,
so no size is announced), "hold" (reply once DIR/release exists), "hang" (never
reply), "close" (close the connection without a reply), "garbage" (bytes that
are not HTTP, then close).
"""
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

DIR = sys.argv[1]
HOSTS = sys.argv[2:]
CERT = os.path.join(DIR, "cert.pem")
KEY = os.path.join(DIR, "key.pem")
LOCK = threading.Lock()


def make_certificate():
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", KEY, "-out", CERT, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=" + ",".join(["IP:127.0.0.1"] + ["DNS:" + h for h in HOSTS])],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def answer(path):
    try:
        with open(os.path.join(DIR, "answer.json"), encoding="utf-8") as f:
            plan = json.load(f)
    except (OSError, ValueError):
        return {"status": 200, "body": "", "mode": "reply"}
    return plan.get("paths", {}).get(path.split("?")[0], plan)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        }
        with LOCK, open(os.path.join(DIR, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        plan = answer(self.path)
        mode = plan.get("mode", "reply")
        payload = plan.get("body", "").encode("utf-8")
        status = int(plan.get("status", 200))
        if mode == "hang":
            while True:
                time.sleep(3600)
        if mode == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if mode == "garbage":
            self.wfile.write(b"\x00\xffNOT HTTP AT ALL\r\n\r\n\x13\x37")
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "hold":
            while not os.path.exists(os.path.join(DIR, "release")):
                time.sleep(0.02)
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(payload), 1000):
                part = payload[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
        self.wfile.flush()

    do_POST = handle_any
    do_GET = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gives up mid-way is part of the tests


def main():
    make_certificate()
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
