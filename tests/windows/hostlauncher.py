#!/usr/bin/python3
"""Starts the host's brelolager-server for a Windows test running under Wine.

A Windows program under Wine cannot start a Linux program, so the tests' ServerProcess asks this
launcher, which the test harness (wine-run.sh) starts natively beside each test. It listens on a
free loopback port and writes "PORT TOKEN" to the file given; every request is one line of JSON
on a connection of its own, with the token, and is answered by one line of JSON:

  {"op": "run", "args": [...], "timeout": ms}        -> {"exitCode": n}
  {"op": "start", "args": [...], "stderr": path}     -> {"id": n}
  {"op": "readline", "id": n, "timeout": ms}         -> {"line": text or null, "running": bool}
  {"op": "terminate", "id": n, "timeout": ms}        -> {"running": bool}
  {"op": "kill", "id": n}                            -> {"running": bool}
  {"op": "state", "id": n}                           -> {"running": bool, "pid": n}

It runs the one server program it was given and nothing else. It ends, with every server it
started, when the harness ends it or when its parent is gone.
"""

import json
import os
import secrets
import signal
import socket
import socketserver
import subprocess
import sys
import threading

SERVER = sys.argv[1]
ADDRESS_FILE = sys.argv[2]
TOKEN = secrets.token_hex(16)

processes = {}
lock = threading.Lock()


class Started:
    def __init__(self, args, stderr_path):
        with open(stderr_path, "ab") as stderr:
            self.process = subprocess.Popen(
                [SERVER] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr
            )
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.decode("utf-8", "replace").rstrip("\r\n"))
                self.cond.notify_all()
        with self.cond:
            self.process.wait()
            self.cond.notify_all()

    def running(self):
        return self.process.poll() is None

    def readline(self, timeout):
        with self.cond:
            self.cond.wait_for(lambda: self.lines or not self.running(), timeout)
            return self.lines.pop(0) if self.lines else None

    def wait(self, timeout):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
        return self.running()


def answer(request):
    op = request.get("op")
    timeout = request.get("timeout", 15000) / 1000.0
    if op == "run":
        try:
            result = subprocess.run(
                [SERVER] + list(request["args"]), stdin=subprocess.DEVNULL, timeout=timeout
            )
            return {"exitCode": result.returncode}
        except subprocess.TimeoutExpired:
            return {"exitCode": -1}
    if op == "start":
        started = Started(list(request["args"]), request["stderr"])
        with lock:
            key = len(processes) + 1
            processes[key] = started
        return {"id": key}
    with lock:
        started = processes.get(request.get("id"))
    if started is None:
        return {"error": "no such process"}
    if op == "readline":
        return {"line": started.readline(timeout), "running": started.running()}
    if op == "terminate":
        if started.running():
            started.process.terminate()
        return {"running": started.wait(timeout)}
    if op == "kill":
        if started.running():
            started.process.kill()
        return {"running": started.wait(timeout)}
    if op == "state":
        return {"running": started.running(), "pid": started.process.pid}
    return {"error": "unknown operation"}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            request = json.loads(self.rfile.readline())
            if not isinstance(request, dict) or request.get("token") != TOKEN:
                reply = {"error": "refused"}
            else:
                reply = answer(request)
        except (ValueError, KeyError, TypeError, OSError) as error:
            reply = {"error": str(error)}
        self.wfile.write(json.dumps(reply).encode() + b"\n")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = False


def stop_all(*_):
    with lock:
        for started in processes.values():
            if started.running():
                started.process.kill()
    os._exit(0)


def watch_parent(parent):
    # Ends with the harness even when it could not end us (killed by a time-out).
    while True:
        threading.Event().wait(1)
        if os.getppid() != parent:
            stop_all()


def main():
    signal.signal(signal.SIGTERM, stop_all)
    signal.signal(signal.SIGINT, stop_all)
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    temporary = ADDRESS_FILE + ".new"
    with open(temporary, "w") as out:
        out.write(f"{port} {TOKEN}\n")
    os.chmod(temporary, 0o600)
    os.replace(temporary, ADDRESS_FILE)
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
