#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the tests of the program's requests, with a
certificate made for it by the openssl command. It answers each request with the next
of its scripted answers (the last one repeats) and records what each request carried.

Run as a program by the C++ tests:
    test_server.py FOLDER [ANSWERS]
or used from Python as `Server(folder, answers)`. ANSWERS is a JSON list of answers;
each is an object with
    "status"   the status (default 200);
    "body"     the number of bytes of body to send (default 0);
    "headers"  more headers of the answer, {name: value};
    "file"     a file whose bytes are the body, in place of "body";
    "length"   the Content-Length to announce in place of the body's own (null:
               none); the connection is closed after the body;
    "hold"     a file name: the answer waits until FOLDER/NAME exists;
    "silent"   true: the request is read and never answered.
In FOLDER it writes cert.pem (the certificate to trust) and key.pem, then "port" once
it listens; "requests.jsonl" gets one line a request: {"method", "path", "headers"
([name, value] in the order sent), "body" (as UTF-8 text), "length" (its bytes)}, and
"connections" one line for every connection accepted, TLS or not. It serves until it
is sent SIGTERM.
"""

import base64
import http.server
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

HOLD_LIMIT = 120


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


class Script:
    """The answers in turn, shared by every connection."""

    def __init__(self, answers):
        self.answers = list(answers) or [{}]
        self.next = 0
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            answer = self.answers[min(self.next, len(self.answers) - 1)]
            self.next += 1
            return answer


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The handshake happens here, on the connection's own thread, so that a client
        # that never finishes it holds up nobody else.
        self.request.settimeout(60)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def finish(self):
        try:
            super().finish()
        finally:
            # The server closes only the socket it accepted, which the TLS one replaced.
            self.request.close()

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def answer(self):
        server = self.server
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "body": body.decode("utf-8", "replace"), "length": len(body),
                  "base64": base64.b64encode(body).decode()}
        with server.record_lock:
            with open(os.path.join(server.folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(record) + "\n")
        answer = server.script.take()
        if answer.get("hold"):
            release = os.path.join(server.folder, answer["hold"])
            deadline = time.monotonic() + HOLD_LIMIT
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.05)
        if answer.get("silent"):
            server.stopping.wait()
            return
        content = None
        if answer.get("file"):
            with open(answer["file"], "rb") as f:
                content = f.read()
        size = len(content) if content is not None else int(answer.get("body", 0))
        self.send_response(int(answer.get("status", 200)))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        if "length" not in answer:
            self.send_header("Content-Length", str(size))
        else:
            # The body then ends with the connection, whatever was announced.
            if answer["length"] is not None:
                self.send_header("Content-Length", str(answer["length"]))
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        block = b"x" * 65536
        try:
            if content is not None:
                self.wfile.write(content)
                size = 0
            while size > 0:
                self.wfile.write(block[:size])
                size -= min(size, len(block))
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, folder, answers):
        self.folder = folder
        self.script = Script(answers)
        self.record_lock = threading.Lock()
        self.stopping = threading.Event()
        cert, key = make_certificate(folder)
        self.cert = cert
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        super().__init__(("127.0.0.1", 0), Handler)

    def verify_request(self, request, client_address):
        with self.record_lock:
            with open(os.path.join(self.folder, "connections"), "a") as f:
                f.write("connection\n")
        return True

    def handle_error(self, request, client_address):
        # A client that gives up on the handshake or the answer is what some tests do.
        pass


class Server:
    """The server on a thread of the test's own process."""

    def __init__(self, folder, answers=()):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.listener = Listener(folder, answers)
        self.port = self.listener.server_address[1]
        self.cafile = self.listener.cert
        self.thread = threading.Thread(target=self.listener.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/crash"):
        return f"https://127.0.0.1:{self.port}{path}"

    def release(self, name):
        open(os.path.join(self.folder, name), "w").close()

    def requests(self):
        try:
            with open(os.path.join(self.folder, "requests.jsonl"), encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.listener.stopping.set()
        self.listener.shutdown()
        self.listener.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class ServedCase:
    """Mixed into a test case before the harness's: a server answering `answers`,
    started before the class's program, which sends its crash reports there, and
    stopped after it."""

    answers = ()

    @classmethod
    def setUpClass(cls):
        cls.server_dir = tempfile.TemporaryDirectory(prefix="osmira-server-")
        cls.server = Server(cls.server_dir.name, cls.answers)
        cls.app_env = dict(cls.app_env, OSMIRA_TEST_CRASH_ENDPOINT=cls.server.url(),
                           OSMIRA_TEST_CA_FILE=cls.server.cafile)
        try:
            super().setUpClass()
        except BaseException:
            cls.stop_server()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.stop_server()

    @classmethod
    def stop_server(cls):
        cls.server.stop()
        cls.server_dir.cleanup()


def main():
    folder = sys.argv[1]
    answers = json.loads(sys.argv[2]) if len(sys.argv) > 2 else []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    os.makedirs(folder, exist_ok=True)
    listener = Listener(folder, answers)
    written = os.path.join(folder, "port.tmp")
    with open(written, "w") as f:
        f.write(str(listener.server_address[1]))
    os.rename(written, os.path.join(folder, "port"))
    try:
        listener.serve_forever()
    finally:
        listener.stopping.set()


if __name__ == "__main__":
    main()
