#!/usr/bin/env python3
"""A seeded sequence of restarts, stops, signals and saves of the installed service under
a steady load of queries, run inside the container of systemd_test.sh. After each step
every query sent so far must have been answered once, with the filtered answer: none
lost, none twice, none unfiltered.

    systemd_sequence.py SEED RESTARTS OTHERS PREFERENCES_FILE
"""
import plistlib
import random
import socket
import struct
import subprocess
import sys
import threading
import time

NAME = b"\x08filtered\x07example\x04test\x00"
FILTERED = bytes([192, 0, 2, 99])
RATE = 200  # queries a second
SETTLE = 1.5  # seconds after a step by which the queries sent until then have their answers
PATIENCE = 5.0  # more seconds for those that have not, on a slow machine, before they count as lost


class Load:
    """Sends RATE queries a second, each with an ID of its own, and keeps their answers."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        self.sock.connect(("127.0.0.1", 53))
        self.sock.settimeout(0.2)
        self.sent = {}  # id -> time sent
        self.answers = {}  # id -> for each answer, whether it was the filtered one
        self.lock = threading.Lock()
        self.running = True
        self.threads = [threading.Thread(target=self.send), threading.Thread(target=self.receive)]
        for thread in self.threads:
            thread.start()

    def send(self):
        start = time.monotonic()
        for ident in range(1, 65536):
            if not self.running:
                return
            delay = start + ident / RATE - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            with self.lock:
                self.sent[ident] = time.monotonic()
            query = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + NAME + b"\x00\x01\x00\x01"
            try:
                self.sock.send(query)
            except OSError:
                pass  # refused while nothing listens: counted as lost unless answered

    def receive(self):
        while self.running:
            try:
                answer = self.sock.recv(4096)
            except (socket.timeout, ConnectionRefusedError):
                continue
            ident = struct.unpack("!H", answer[:2])[0]
            with self.lock:
                self.answers.setdefault(ident, []).append(FILTERED in answer[12 + len(NAME) + 4:])

    def check(self, until):
        """Queries sent before `until` that were not answered once with the filtered answer."""
        with self.lock:
            asked = [i for i, at in self.sent.items() if at < until]
            lost = [i for i in asked if i not in self.answers]
            twice = [i for i in asked if len(self.answers.get(i, [])) > 1]
            wrong = [i for i in asked if not all(self.answers.get(i, [True]))]
        return len(asked), lost, twice, wrong

    def stop(self):
        self.running = False
        for thread in self.threads:
            thread.join()


def run(*command):
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
    if done.returncode != 0:
        status = subprocess.run(["systemctl", "status", "--no-pager", "velmora.service"], capture_output=True, text=True)
        sys.exit("%s: %s\n%s" % (" ".join(command), done.stderr.strip(), status.stdout))


def save_other_configuration(path, step):
    """An admin's save of enabled preferences that name another user, by rename."""
    with open(path, "rb") as f:
        prefs = plistlib.load(f)
    prefs["providerConfiguration"]["userName"] = "pupil%d" % step
    with open(path + ".new", "wb") as f:
        plistlib.dump(prefs, f)
    run("mv", path + ".new", path)


def main():
    seed, restarts, others, preferences = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    other_steps = ["stop", "hangup", "terminate", "save", "pause"]
    steps = ["restart"] * restarts + [rng.choice(other_steps) for _ in range(others)]
    rng.shuffle(steps)
    print("seed %d: %s" % (seed, " ".join(steps)), flush=True)
    load = Load()
    failed = None
    try:
        time.sleep(1)
        for number, step in enumerate(steps):
            if step == "restart":
                run("systemctl", "restart", "velmora.service")
            elif step == "stop":
                run("systemctl", "stop", "velmora.service")  # the next query starts it again
            elif step in ("hangup", "terminate"):
                # Nothing to signal while the service is between a stop and the query that
                # starts it again.
                subprocess.run(["systemctl", "kill", "-s", "HUP" if step == "hangup" else "TERM", "velmora.service"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            elif step == "save":
                save_other_configuration(preferences, number)
            time.sleep(rng.uniform(0.3, 1.2))
            mark = time.monotonic()
            time.sleep(SETTLE)
            asked, lost, twice, wrong = load.check(mark)
            waited = 0.0
            while lost and waited < PATIENCE:
                time.sleep(0.5)
                waited += 0.5
                asked, lost, twice, wrong = load.check(mark)
            print("step %d %-9s %5d asked, %d lost, %d twice, %d unfiltered"
                  % (number, step, asked, len(lost), len(twice), len(wrong)), flush=True)
            if lost or twice or wrong:
                failed = "step %d (%s) of seed %d: lost %s twice %s unfiltered %s" % (
                    number, step, seed, lost[:10], twice[:10], wrong[:10])
                break
    finally:
        load.stop()
    if failed:
        sys.exit(failed)


if __name__ == "__main__":
    main()
