#!/usr/bin/env python3
"""pelko-server under slow clients: SLOW connections send a request one byte a second while a
well-behaved client signs in and asks for its profile again and again. Prints the latency of
the well-behaved requests (p50 / p99 / max) and how many failed.

    bench/slow_clients.py [--server build/pelko-server] [--slow 500] [--requests 1000]

The slow connections come from 127.0.0.2 and up, 50 per address, as many clients would."""
import argparse
import http.client
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default=os.path.join(here, "..", "build", "pelko-server"))
    ap.add_argument("--slow", type=int, default=500)
    ap.add_argument("--requests", type=int, default=1000)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="pelko-slow-")
    db = os.path.join(work, "server.db")
    made = subprocess.run([args.server, "create-player", "--db", db, "Patient"],
                          capture_output=True, text=True, check=True).stdout
    code = re.search(r"sign-in code[^:]*: (\S+)", made).group(1)
    port = free_port()
    server = subprocess.Popen([args.server, "serve", "--db", db, "--port", str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)

        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        conn.request("POST", "/api/v1/auth/game",
                     urllib.parse.urlencode({"code": code, "client_id": 1}),
                     {"Content-Type": "application/x-www-form-urlencoded"})
        token = __import__("json").loads(conn.getresponse().read())["access_token"]

        slow = []
        for i in range(args.slow):
            s = socket.socket()
            s.bind(("127.0.0.%d" % (2 + i // 50), 0))
            s.connect(("127.0.0.1", port))
            s.setblocking(False)
            slow.append(s)
        stop = threading.Event()
        request = b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n"

        def trickle():
            at = 0
            while not stop.is_set():
                for s in slow:
                    try:
                        s.send(request[at:at + 1])
                    except OSError:
                        pass
                at = (at + 1) % len(request)
                stop.wait(1.0)

        dripper = threading.Thread(target=trickle)
        dripper.start()
        time.sleep(1.5)

        times, failures = [], 0
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        for _ in range(args.requests):
            begin = time.perf_counter()
            try:
                conn.request("GET", "/oauth/users/profile",
                             headers={"Authorization": "Bearer " + token})
                answer = conn.getresponse()
                answer.read()
                if answer.status != 200:
                    failures += 1
            except (OSError, http.client.HTTPException):
                failures += 1
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            times.append((time.perf_counter() - begin) * 1000)
        stop.set()
        dripper.join()
        still_open = sum(1 for s in slow if s.fileno() >= 0)
        for s in slow:
            s.close()
        times.sort()
        pick = lambda q: times[min(len(times) - 1, int(q * len(times)))]
        print("slow connections: %d open; requests: %d, failed: %d" %
              (still_open, len(times), failures))
        print("latency ms: p50 %.2f  p99 %.2f  max %.2f" % (pick(0.5), pick(0.99), times[-1]))
        return 1 if failures else 0
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
