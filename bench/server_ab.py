#!/usr/bin/env python3
"""Two builds of brelolager-server side by side on the same SQLite ledger, each request sent to
one and then the other (the order turning each time), so that a busy machine slows both alike.

Usage: bench/server_ab.py BEFORE AFTER [REPETITIONS]

BEFORE and AFTER are paths of brelolager-server binaries. The ledger is the demo database of a
first start plus 10,000 movements saved through AFTER by 8 clients; each server then serves a
copy of it. Prints, per catalogue statement, the median round trip of each and the ratio
after/before (also the median of the ratios of the pairs). The client is Python's http.client
on a keep-alive connection: its own time is in both figures.
"""

import base64
import http.client
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

AUTH = "Basic " + base64.b64encode(b"dbuser:quellbox").decode()
NL = "\r\n"
STATEMENTS = {
    "XDSLager": ("SELECT * FROM Lager", {}),
    "xdsCheckArtikelnummer": (
        "SELECT Artikelnummer FROM Artikel WHERE Artikelnummer = :PArtikelnummer",
        {"PArtikelnummer": "A-12345"},
    ),
    "XDSLetzteBewegungen": (
        "SELECT TOP 50 * FROM ArtikelRegalplatzBewegungen" + NL + "ORDER BY ID DESC",
        {},
    ),
    "XDSBestandRegal": (
        "Select Regalplatz, Lager, Artikelnummer, Artikelueberschrift, SUM(Menge) AS Bestand "
        "FROM ArtikelRegalplatzBewegungen" + NL + "WHERE Regalplatz=:PRegalplatz" + NL
        + "GROUP BY Regalplatz, Lager, Artikelnummer, Artikelueberschrift" + NL
        + "HAVING SUM(Menge) <> 0",
        {"PRegalplatz": "R01-01"},
    ),
    "xdsBestand": (
        "Select Artikelnummer, Artikelueberschrift,  Lager, Regalplatz, SUM(Menge) AS Bestand "
        "FROM ArtikelRegalplatzBewegungen" + NL
        + "GROUP BY Artikelnummer, Artikelueberschrift, Lager, Regalplatz",
        {},
    ),
    "XDSAlleBewegungen": ("SELECT * FROM ArtikelRegalplatzBewegungen ORDER BY ID", {}),
}
SLOW = {"xdsBestand", "XDSAlleBewegungen"}


def start(binary, config):
    process = subprocess.Popen(
        [binary, "--config", config, "--listen", "127.0.0.1:0"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(process.stdout.readline().strip().rsplit(":", 1)[1])
    return process, port


def connect(port):
    connection = http.client.HTTPConnection("127.0.0.1", port)
    connection.connect()
    connection.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection


def post(connection, operation, body):
    connection.request("POST", "/dizuzaveriz/remotedb/" + operation, json.dumps(body),
                       {"Authorization": AUTH, "Content-Type": "application/json"})
    response = connection.getresponse()
    data = response.read()
    if response.status != 200:
        raise SystemExit(f"{operation}: {response.status} {data[:200]!r}")
    return data


def fill(port, count, seed):
    rnd = random.Random(seed)
    connection = connect(port)
    for _ in range(count):
        receipt = rnd.random() < 2 / 3
        values = {
            "DatumUhrzeit": "2026-12-%02dT%02d:%02d:00"
            % (rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59)),
            "Artikelnummer": "A-%d" % rnd.randint(10000, 19999),
            "Lager": rnd.choice(["Hauptlager", "Außenlager"]),
            "Regalplatz": "R%02d-%02d" % (rnd.randint(1, 20), rnd.randint(1, 10)),
            "Nummerkomplett": "WE-026001",
            "Benutzer": "MM",
            "Eingang": 1 if receipt else 0,
            "Menge": rnd.randint(1, 20) if receipt else -rnd.randint(1, 5),
        }
        post(connection, "save",
             {"inserts": [{"table": "ArtikelRegalplatzBewegungen", "values": values}]})


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    before, after = sys.argv[1], sys.argv[2]
    repetitions = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    with tempfile.TemporaryDirectory() as folder:
        ledger = os.path.join(folder, "ledger")
        os.makedirs(ledger)
        process, port = start(after, os.path.join(ledger, "server.json"))
        fillers = [threading.Thread(target=fill, args=(port, 1250, k)) for k in range(8)]
        for thread in fillers:
            thread.start()
        for thread in fillers:
            thread.join()
        process.terminate()
        process.wait()
        servers = []
        for name, binary in (("before", before), ("after", after)):
            copy = os.path.join(folder, name)
            shutil.copytree(ledger, copy)
            servers.append(start(binary, os.path.join(copy, "server.json")))
        connections = [connect(port) for _, port in servers]
        print("load average at the start: %.2f" % os.getloadavg()[0])
        print("| statement | before | after | after / before | median of the pairs |")
        print("|---|---:|---:|---:|---:|")
        for name, (sql, params) in STATEMENTS.items():
            body = {"sql": sql, "params": params}
            for connection in connections:
                post(connection, "query", body)
            times = ([], [])
            for i in range(max(21, repetitions // 10) if name in SLOW else repetitions):
                for k in ((0, 1) if i % 2 == 0 else (1, 0)):
                    start_time = time.perf_counter()
                    post(connections[k], "query", body)
                    times[k].append((time.perf_counter() - start_time) * 1000)
            a, b = statistics.median(times[0]), statistics.median(times[1])
            pairs = statistics.median(y / x for x, y in zip(*times))
            print(f"| {name} | {a:.3f} ms | {b:.3f} ms | {b / a:.2f} | {pairs:.2f} |")
        print("load average at the end: %.2f" % os.getloadavg()[0])
        for process, _ in servers:
            process.terminate()
            process.wait()


if __name__ == "__main__":
    main()
