#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for tests of the program's web requests.

    test_hub.py FOLDER

Makes a throwaway CA (FOLDER/ca.pem) and a certificate for IP 127.0.0.1
signed by it, listens on a free port and prints that port as its first line.

Answers every GET from FOLDER/answer/: `status` holds the status line's code
and phrase ("404 Nope"), `body` the body bytes; when `stall` exists it sends
the headers and `stall`'s bytes of the body, then nothing more. Without a
status file it answers 200 with an empty body. Each request is appended to
FOLDER/requests.jsonl as {"path": ..., "userAgent": ..., "headers": [[name, value]...]}.
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import threading

folder = sys.argv[1]
answer_dir = os.path.join(folder, "answer")
os.makedirs(answer_dir, exist_ok=True)
log_lock = threading.Lock()
never = threading.Event()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates():
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=studio test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", ext)
    return cert, key


def read_answer(name):
    try:
        with open(os.path.join(answer_dir, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        record = {"path": self.path, "userAgent": self.headers.get("User-Agent"),
                  "headers": [[k, v] for k, v in self.headers.items()]}
        with log_lock, open(os.path.join(folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        status = (read_answer("status") or b"200 OK").decode().strip()
        code, _, phrase = status.partition(" ")
        body = read_answer("body") or b""
        stall = read_answer("stall")
        self.send_response_only(int(code), phrase)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if stall is not None:
            self.wfile.write(body[: int(stall.decode().strip() or "0")])
            self.wfile.flush()
            never.wait()
            return
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    cert, key = make_certificates()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


main()
