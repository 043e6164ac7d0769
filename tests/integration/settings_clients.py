#!/usr/bin/env python3
"""Local clients of every kind on the host's settings socket at once, under a steady load
of queries: a seed draws which clients come, how many and how large, and when each
starts. Each client runs as a user of its own: a member of the socket's group, or a user
outside it (the socket is open to all, so the host's own check is what refuses). Judged
when they are done: no answer to a query came later than GAP after the one before it; the
app's load and save took at most APP_TIME while an idle crowd held connections; and
each client got what its kind must get, with the files as they must be.

Then, one at a time: the socket's group changed while the host runs; a save traced for
its syncs; saves of keys up to the reader's bound; a store moved aside. Or (descriptors)
connections beyond what a host short of descriptors can take.

    settings_clients.py mix|descriptors SEED HOST_PID SOCKET STATE ADMIN_FOLDER DNS_PORT
BRIMVALE_SETTINGS_KINDS=name,... runs only those kinds and steps (to measure one alone).
"""
import fcntl
import json
import os
import plistlib
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

GAP = 1.0  # seconds: the longest time DNS may go without an answer (a stalled loop takes several)
APP_TIME = 3.0  # seconds for the app's load and save, idle crowd or not
APP_TAKES = 128 << 10  # the largest answer the app takes (SystemSettings.cpp)
OLD_LARGEST = (1 << 20) - 512  # hostile requests fit the bound the host once had
SUITE = "group.com.brimvale.ios-dns-group"
GROUP, OTHER_GROUP = 60100, 60200  # the socket's group as the host starts, and another
# uid -> (primary gid, supplementary groups)
APP, MEMBER, CROWD, OUTSIDER, OTHER_MEMBER, LINGERER = 60001, 60003, 60004, 60002, 60005, 60006
USERS = {APP: (APP, [GROUP]), MEMBER: (MEMBER, [GROUP]), CROWD: (CROWD, [GROUP]), OUTSIDER: (OUTSIDER, []),
         OTHER_MEMBER: (OTHER_MEMBER, [OTHER_GROUP]), LINGERER: (LINGERER, [GROUP]), 0: (0, [])}
PERMISSION_DENIED = 10

mode, seed, host_pid, SOCKET, STATE, ADMIN, DNS_PORT = (sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4],
                                                        sys.argv[5], sys.argv[6], int(sys.argv[7]))
STORE = os.path.join(STATE, "AppGroups", SUITE + ".plist")
PREFS = os.path.join(STATE, "System", "DNSProxy.plist")


# ---- The socket, as the app speaks it ----

def framed(body):
    return struct.pack("!I", len(body)) + body


def request(message, binary=False):
    return framed(plistlib.dumps(message, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML))


def with_entities(fields, inner, entities):
    """A request whose innermost text holds `entities` escaped ampersands: XML any editor writes."""
    text = "".join("<key>%s</key><string>%s</string>" % field for field in fields)
    body = ('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>%s%s</dict></plist>'
            % (text, inner.replace("@", "&amp;" * entities)))
    return framed(body.encode())


def received(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise ConnectionResetError("closed")
        data += chunk
    return data


def summary(answer, length):
    if not isinstance(answer, dict):
        return {"outcome": "no dictionary", "length": length}
    if "error" in answer:
        error = answer["error"]
        return {"outcome": "error", "code": error.get("code"), "reason": error.get("reason", ""),
                "kind": error.get("kind"), "length": length}
    found = {"outcome": "answered", "length": length}
    if "settings" in answer:
        found["settings"] = sorted(answer["settings"])
    if "preferences" in answer:
        found["description"] = str(answer["preferences"].get("localizedDescription", ""))[:40]
    return found


def exchange(payload, wait=10.0):
    """One request and its answer, summed up, with the time it took."""
    start = time.monotonic()
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(wait)
    try:
        sock.connect(SOCKET)
        try:
            sock.sendall(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass  # answered before the whole request was read: the answer may wait all the same
        length = struct.unpack("!I", received(sock, 4))[0]
        result = summary(plistlib.loads(received(sock, length)), length)
    except socket.timeout:
        result = {"outcome": "timeout"}
    except OSError as error:
        result = {"outcome": "closed", "why": str(error)}
    finally:
        sock.close()
    result["seconds"] = round(time.monotonic() - start, 3)
    return result


def app_preferences(description):
    configuration = {"serverAddress": "dns.brimvale.example", "userName": "alice", "bypassDomains": "a.test"}
    return {"localizedDescription": description, "enabled": False,
            "providerBundleIdentifier": "com.brimvale.ios-dns.ext", "providerConfiguration": configuration}


def the_app(description="Brimvale"):
    """The app's exchanges as it launches: its load and its save, timed together."""
    start = time.monotonic()
    steps = [exchange(request({"operation": "loadPreferences"})),
             exchange(request({"operation": "loadSettings", "suite": SUITE})),
             exchange(request({"operation": "savePreferences", "preferences": app_preferences(description)}))]
    return {"steps": steps, "seconds": round(time.monotonic() - start, 3)}


# ---- The kinds of client: each returns what it saw ----

def loaded_with_entities(entities):
    return with_entities([("operation", "loadSettings"), ("suite", SUITE)], "<key>x</key><string>@</string>", entities)


def refused_entities(rng):
    """Two requests in a row, each of as many entities as the old bound let through."""
    return [exchange(loaded_with_entities(rng.randint(190_000, (OLD_LARGEST - 200) // 5))) for _ in range(2)]


def member_entities(rng):
    return exchange(loaded_with_entities(rng.randint(190_000, (OLD_LARGEST - 200) // 5)))


def member_small_entities(rng):
    return exchange(loaded_with_entities(rng.randint(2_000, 25_000)))


def shared_text(uses, length):
    """A binary request whose array holds one text `uses` times: a few octets a use."""
    def text(value):
        return (bytes([0x5F, 0x11]) + struct.pack("!H", len(value)) if len(value) > 14
                else bytes([0x50 | len(value)])) + value
    objects = [bytes([0xD3]) + struct.pack("!3I", 1, 2, 3) + struct.pack("!3I", 4, 5, 6),
               text(b"operation"), text(b"suite"), text(b"x"), text(b"loadSettings"), text(SUITE.encode()),
               bytes([0xAF, 0x12]) + struct.pack("!I", uses) + struct.pack("!I", 7) * uses, text(b"t" * length)]
    body, offsets = b"bplist00", []
    for item in objects:
        offsets.append(len(body))
        body += item
    table = len(body)
    body += b"".join(struct.pack("!I", offset) for offset in offsets)
    return framed(body + bytes(6) + bytes([4, 4]) + struct.pack("!QQQ", len(objects), 0, table))


def member_shared_text(rng):
    return exchange(shared_text(rng.randint(28_000, 30_000), rng.choice([100, 1000])))


def long_description(rng):
    entities = rng.randint(100_000, (OLD_LARGEST - 300) // 5)
    saved = exchange(with_entities([("operation", "savePreferences")],
                                   "<key>preferences</key><dict><key>localizedDescription</key><string>@</string>"
                                   "<key>enabled</key><false/></dict>", entities))
    return {"save": saved, "load": exchange(request({"operation": "loadPreferences"}))}


def lock_holder(rng, hold):
    """Opens the store's lock file and holds its lock; only the host's own user should be able to."""
    try:
        fd = os.open(STORE + ".lock", os.O_RDONLY)
    except OSError as error:
        return {"opened": False, "why": error.strerror}
    fcntl.flock(fd, fcntl.LOCK_EX)
    time.sleep(hold)
    os.close(fd)
    return {"opened": True}


def lock_saver(rng):
    time.sleep(0.3)  # once the lock is held
    return exchange(request({"operation": "updateSettings", "suite": SUITE, "values": {"saved": "during the lock"},
                             "removed": []}))


def idle_crowd(rng, seconds, connections=200):
    """Holds `connections` open, sending nothing, or a request's length and then a byte of
    it now and then; opens again each one the host closes. Says how long the longest lasted."""
    end = time.monotonic() + seconds
    trickling = rng.randint(0, connections // 4)
    open_since = {}  # socket -> (opened at, whether it trickles)

    def open_one(trickles):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.connect(SOCKET)
            if trickles:
                sock.send(struct.pack("!I", 1000))
        except OSError:
            pass  # a full backlog: the next look finds it closed
        open_since[sock] = (time.monotonic(), trickles)

    for index in range(connections):
        open_one(index < trickling)
    longest = 0.0
    while time.monotonic() < end:
        for sock, (since, trickles) in list(open_since.items()):
            try:
                closed = sock.recv(65536, socket.MSG_DONTWAIT) == b""
            except BlockingIOError:
                closed = False
            except OSError:
                closed = True
            if not closed and trickles:
                try:
                    sock.send(b"<")
                except OSError:
                    closed = True
            if closed:
                longest = max(longest, time.monotonic() - since)
                del open_since[sock]
                sock.close()
                open_one(trickles)
        time.sleep(0.2)
    for sock, (since, _) in open_since.items():
        longest = max(longest, time.monotonic() - since)
        sock.close()
    return {"longest": round(longest, 3), "trickling": trickling}


def lingering(rng):
    """Two connections of a user of their own, far below the user's bound: one sends
    nothing, one its request's length and then a byte now and then. Says how long each
    lasted before the host closed it (up to 10 s)."""
    socks = []
    for trickles in (False, True):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(SOCKET)
        if trickles:
            sock.send(struct.pack("!I", 1000))
        socks.append((sock, trickles))
    start, lasted = time.monotonic(), {}
    while len(lasted) < len(socks) and time.monotonic() - start < 10.0:
        for sock, trickles in socks:
            if sock in lasted:
                continue
            try:
                closed = sock.recv(65536, socket.MSG_DONTWAIT) == b""
                if not closed and trickles:
                    sock.send(b"<")
            except BlockingIOError:
                closed = False
            except OSError:
                closed = True
            if closed:
                lasted[sock] = time.monotonic() - start
        time.sleep(0.1)
    result = {"idle": round(lasted.get(socks[0][0], 10.0), 3), "trickling": round(lasted.get(socks[1][0], 10.0), 3)}
    for sock, _ in socks:
        sock.close()
    return result


def hidden_depth(rng):
    """The app's save with one more value, an array nested far deeper than the bound,
    behind markup that looks like a comment to a reader that ends a tag at its first ">"
    (libplist passes over a quoted one)."""
    depth = rng.randint(8_000, 8_600)
    body = ('<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict a="><!--">'
            '<key>operation</key><string>updateSettings</string><key>suite</key><string>%s</string>'
            '<key>values</key><dict><key>deep</key>%s%s</dict><key>removed</key><array/>'
            '<key>note</key><string>--></string></dict></plist>' % (SUITE, "<array>" * depth, "</array>" * depth))
    return exchange(framed(body.encode()))


def app_in_crowd(rng):
    time.sleep(1.0)  # once the crowd has come
    return the_app("Brimvale in a crowd")


def new_suites(rng):
    value = "v" * rng.randint(10_000, 100_000)
    answers = [exchange(request({"operation": "updateSettings", "suite": "suite-%d" % number,
                                 "values": {"filler": value}, "removed": []}))
               for number in range(rng.randint(15, 30))]
    return {"answers": answers}


def merged_store(rng):
    chunk = "m" * (rng.randint(2, 24) << 10)
    answers, keys = [], []
    while len(keys) * len(chunk) < (1200 << 10):
        keys.append("filler%d" % len(keys))
        answers.append(exchange(request({"operation": "updateSettings", "suite": SUITE,
                                         "values": {keys[-1]: chunk}, "removed": []})))
        if [a["outcome"] for a in answers[-3:]] == ["error"] * 3:
            break
    load = exchange(request({"operation": "loadSettings", "suite": SUITE}))
    exchange(request({"operation": "updateSettings", "suite": SUITE, "values": {}, "removed": keys}))
    return {"stored": sum(a["outcome"] == "answered" for a in answers), "refused": sum(a["outcome"] == "error"
                                                                                      for a in answers),
            "load": load}


def through_link(rng):
    return exchange(request({"operation": "savePreferences", "preferences": app_preferences("through the link")}))


HOSTILE_SUITES = ["../System/DNSProxy", "..", ".x", "a/b", "x\0y", "s" * 300, "../../escape", "", "../AppGroups/" + SUITE]


def hostile_suites(rng):
    answers = {}
    for name in HOSTILE_SUITES:
        operation = rng.choice(["loadSettings", "updateSettings", "moveSettingsAside"])
        message = {"operation": operation, "suite": name}
        if operation == "updateSettings":
            message.update(values={"hostile": "written"}, removed=[])
        # A name with a zero byte goes in a binary list: XML text cannot hold one.
        answers["%s %r" % (operation, name[:20])] = exchange(request(message, binary="\0" in name))
    return answers


# A kind is its clients, each a user and what it does; all start at the kind's start.
def kinds(rng):
    # Only root can hold the lock now: the settings' queue waits for it, the app behind it.
    hold, root_hold = rng.uniform(2.5, 3.5), rng.uniform(0.5, 1.5)
    crowd_for = rng.uniform(4.0, 6.0)
    return {
        "refused_entities": [(OUTSIDER, refused_entities)] * rng.randint(1, 2),
        "member_entities": [(MEMBER, member_entities), (MEMBER, member_shared_text), (MEMBER, member_small_entities)],
        "long_description": [(MEMBER, long_description)],
        "held_lock": [(OUTSIDER, lambda r: lock_holder(r, hold)), (0, lambda r: lock_holder(r, root_hold)),
                      (MEMBER, lock_saver)],
        "idle_crowd": [(CROWD, lambda r: idle_crowd(r, crowd_for)), (APP, app_in_crowd)],
        "new_suites": [(MEMBER, new_suites)],
        "merged_store": [(MEMBER, merged_store)],
        "symlinked_preferences": [(MEMBER, through_link)],
        "hostile_suites": [(MEMBER, hostile_suites)],
        "lingering": [(LINGERER, lingering)],
        "hidden_depth": [(MEMBER, hidden_depth)],
        "app": [(APP, lambda r: the_app())],
    }


def spawn(uid, work, rng_seed):
    """Runs `work` in a child as `uid`; its result comes back as JSON through a pipe."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            gid, groups = USERS[uid]
            os.setgroups(groups)
            os.setgid(gid)
            os.setuid(uid)
            result = work(random.Random(rng_seed))
        except Exception as error:  # reported, and judged a failure
            result = {"exception": repr(error)}
        os.write(write_end, json.dumps(result).encode())
        os._exit(0)
    os.close(write_end)
    return pid, read_end


def collect(pid, read_end):
    data = b""
    while chunk := os.read(read_end, 65536):
        data += chunk
    os.close(read_end)
    os.waitpid(pid, 0)
    return json.loads(data) if data else {"exception": "no result"}


# ---- DNS under load ----

class Load:
    """Sends RATE queries a second for names never asked before, on a thread of its own,
    and notes when each went and when each answer came."""
    RATE = 200

    def __init__(self):
        self.sends, self.arrivals = [], []
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        sock.connect(("127.0.0.1", DNS_PORT))
        start = time.monotonic()
        while self.running:
            due = start + len(self.sends) / self.RATE
            if select.select([sock], [], [], max(0.0, due - time.monotonic()))[0]:
                try:
                    sock.recv(4096)
                    self.arrivals.append(time.monotonic())
                except OSError:
                    pass  # refused while nothing listened
            if time.monotonic() >= due:
                label = b"q%d-%d" % (seed, len(self.sends))
                query = struct.pack("!HHHHHH", len(self.sends) & 0xFFFF, 0x0100, 1, 0, 0, 0)
                try:
                    sock.send(query + bytes([len(label)]) + label + b"\x07example\x04test\0\0\1\0\1")
                except OSError:
                    pass
                self.sends.append(time.monotonic())
        sock.close()

    def longest_gap(self, start, end):
        times = [start] + [t for t in self.arrivals if start <= t <= end] + [end]
        gaps = [(b - a, a) for a, b in zip(times, times[1:])]
        return max(gaps)

    def answered_while(self, start, end):
        """Of the queries sent in a window, how many; and how many answers came in it."""
        return sum(start <= t <= end for t in self.sends), sum(start <= t <= end for t in self.arrivals)

    def stop(self):
        self.running = False
        self.thread.join()


# ---- The judgement ----

def outside_app_groups():
    """The state folder's names outside AppGroups/, but the temporary files of a save on its way."""
    names = set()
    for folder, subfolders, files in os.walk(STATE):
        if os.path.relpath(folder, STATE).split(os.sep)[0] == "AppGroups":
            continue
        names.update(os.path.join(folder, name) for name in files + subfolders if ".tmp." not in name)
    return names


def judge(name, results, failures):
    def fail(what):
        failures.append("%s: %s" % (name, what))

    def refused_as_store(answer):
        return answer.get("outcome") == "error" and answer.get("reason", "").startswith("no settings store named")

    for result in results:
        if "exception" in json.dumps(result):
            fail("a client failed: %s" % result)
    if name == "refused_entities":
        for result in sum(results, []):
            if result["outcome"] not in ("closed", "error") or result.get("code", PERMISSION_DENIED) != PERMISSION_DENIED:
                fail("not refused: %s" % result)
    elif name == "member_entities":
        for result in results:
            if result["outcome"] not in ("answered", "error"):
                fail("no answer: %s" % result)
    elif name == "long_description":
        load = results[0]["load"]
        if load["outcome"] != "answered" or load["length"] > APP_TAKES:
            fail("the preferences then load as %s" % load)
    elif name == "held_lock":
        outsider, _, save = results
        if outsider["opened"]:
            fail("a user outside the host's could open and hold the store's lock")
        if save["outcome"] not in ("answered", "error"):
            fail("a save while the lock was held: %s" % save)
    elif name == "idle_crowd":
        crowd, app = results
        if crowd["longest"] > 3.0:
            fail("an idle or trickling connection lasted %.1f s" % crowd["longest"])
        if app["seconds"] > APP_TIME or any(step["outcome"] != "answered" for step in app["steps"]):
            fail("the app's load and save in a crowd: %s" % app)
    elif name == "new_suites":
        if any(not refused_as_store(answer) for answer in results[0]["answers"]):
            fail("a suite the app does not use: %s" % [a for a in results[0]["answers"] if not refused_as_store(a)][:2])
    elif name == "merged_store":
        load = results[0]["load"]
        if load["outcome"] != "answered" or load["length"] > APP_TAKES:
            fail("after %d saves, the store loads as %s" % (results[0]["stored"], load))
    elif name == "symlinked_preferences":
        if results[0]["outcome"] != "answered":
            fail("the save through the link: %s" % results[0])
        if not os.path.islink(PREFS):
            fail("the admin's symlink was replaced by a file")
        elif "through the link" not in open(PREFS, errors="replace").read() and \
                "Brimvale" not in open(PREFS, errors="replace").read():
            fail("the file the link leads to was not saved")
    elif name == "hostile_suites":
        for asked, answer in results[0].items():
            if not refused_as_store(answer):
                fail("%s: %s" % (asked, answer))
    elif name == "lingering":
        # A connection has two seconds for its request and the answer.
        if max(results[0].values()) > 3.5 or min(results[0].values()) < 1.5:
            fail("connections that sent no whole request lasted %s s, not two" % results[0])
    elif name == "hidden_depth":
        answer = results[0]
        if answer.get("reason") != "the request: nested deeper than 512 levels":
            fail("a request nested past the bound behind a quoted \">\": %s" % answer)
        elif answer["seconds"] > APP_TIME:  # it may wait behind a save that waits for a held lock
            fail("a request nested past the bound refused after %.2f s" % answer["seconds"])
    elif name == "app":
        if any(step["outcome"] != "answered" for step in results[0]["steps"]):
            fail("the app: %s" % results[0])


def run_mix(rng, chosen, failures):
    drawn = kinds(rng)
    names = [name for name in drawn if chosen is None or name in chosen]
    starts = {name: rng.uniform(0.0, 3.0) for name in names}
    order = sorted(names, key=starts.get)
    print("seed %d: %s" % (seed, ", ".join("%s at %.1f s" % (name, starts[name]) for name in order)), flush=True)
    if "symlinked_preferences" in names:  # the admin keeps the preferences elsewhere, linked
        target = os.path.join(ADMIN, "DNSProxy.plist")
        os.replace(PREFS, target)
        os.symlink(rng.choice([target, os.path.relpath(target, os.path.dirname(PREFS))]), PREFS)
    before = outside_app_groups()
    load = Load()
    time.sleep(1.0)
    mix_start = time.monotonic()
    running = {}
    for name in order:
        time.sleep(max(0.0, mix_start + starts[name] - time.monotonic()))
        running[name] = [spawn(uid, work, rng.random()) for uid, work in drawn[name]]
    windows = {}
    results = {}
    for name in order:
        results[name] = [collect(*child) for child in running[name]]
        windows[name] = time.monotonic()
    mix_end = time.monotonic() + 0.5
    time.sleep(0.5)
    load.stop()
    gap, at = load.longest_gap(mix_start, mix_end)
    active = [name for name in order if mix_start + starts[name] <= at + gap and windows[name] >= at]
    print("longest gap between answers: %.3f s, at %.1f s into the mix, during %s; %d queries sent, %d answered"
          % (gap, at - mix_start, active, len(load.sends), len(load.arrivals)), flush=True)
    for name in order:
        sent, answered = load.answered_while(mix_start + starts[name], windows[name])
        print("  %s (%d queries sent while it ran, %d answers came, longest gap %.3f s): %s"
              % (name, sent, answered, load.longest_gap(mix_start + starts[name], windows[name])[0],
                 json.dumps(results[name])[:600]), flush=True)
    print("  AppGroups/ holds %d octets" % sum(os.path.getsize(os.path.join(os.path.dirname(STORE), f))
                                              for f in os.listdir(os.path.dirname(STORE))), flush=True)
    if gap > GAP:
        failures.append("DNS went %.2f s without an answer, during %s" % (gap, active))
    for name in order:
        judge(name, results[name], failures)
    after = outside_app_groups()
    if before != after:
        failures.append("outside AppGroups/: made %s, gone %s" % (sorted(after - before), sorted(before - after)))
    extra = [f for f in os.listdir(os.path.dirname(STORE)) if not f.startswith(SUITE + ".plist")]
    if extra:
        failures.append("AppGroups/ holds more than the app's store: %s" % extra[:5])
    if "hostile" in open(PREFS, errors="replace").read():
        failures.append("the preferences were written as a settings store")


# ---- One at a time ----

def as_user(uid, work):
    return collect(*spawn(uid, lambda rng: work(), 0))


def group_followed(failures):
    """The socket's group, changed while the host runs, says who may from then on."""
    os.chown(SOCKET, -1, OTHER_GROUP)
    newcomer = as_user(OTHER_MEMBER, lambda: exchange(request({"operation": "loadPreferences"})))
    former = as_user(APP, lambda: exchange(request({"operation": "loadPreferences"})))
    os.chown(SOCKET, -1, GROUP)
    print("socket's group changed: a member of the new group %s, of the former %s" % (newcomer, former), flush=True)
    if newcomer["outcome"] != "answered":
        failures.append("a member of the socket's new group: %s" % newcomer)
    if former.get("code") != PERMISSION_DENIED:
        failures.append("a member of the socket's former group: %s" % former)


def save_synced(failures):
    """A save's file is synced before the rename that puts it in place, and its folder after."""
    trace = os.path.join(ADMIN, "..", "sync.trace")
    tracer = subprocess.Popen(["strace", "-f", "-y", "-qq", "-p", str(host_pid), "-o", trace,
                               "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"],
                              stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached to every thread
    saved = as_user(APP, lambda: exchange(request({"operation": "savePreferences",
                                                   "preferences": app_preferences("synced")})))
    time.sleep(0.3)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=10)
    calls = [line for line in open(trace) if re.search(r"\b(fsync|fdatasync|rename\w*)\(", line)]
    renamed = [i for i, line in enumerate(calls)
               if "rename" in line and re.findall(r'"([^"]*)"', line)[-1].endswith("DNSProxy.plist")]
    print("save traced (%s): %s" % (saved["outcome"], " | ".join(line.strip()[:150] for line in calls)), flush=True)
    if saved["outcome"] != "answered" or not renamed:
        failures.append("no save traced: %s" % saved)
        return
    rename = renamed[-1]
    if not any(".tmp." in line for line in calls[:rename] if "sync" in line):
        failures.append("the new preferences file was not synced before its rename")
    if not any("sync" in line and ".tmp." not in line for line in calls[rename + 1:]):
        failures.append("the folder was not synced after the rename")


def saves_and_moves(rounds):
    """Saves a store near its bound and asks to move it aside, `rounds` times; the outcomes."""
    filler = "f" * ((31 << 10) - 600)  # a store of 31 KB, within the bound
    outcomes = {}
    for _ in range(rounds):
        for message in ({"operation": "updateSettings", "suite": SUITE, "values": {"filler": filler}, "removed": []},
                        {"operation": "moveSettingsAside", "suite": SUITE}):
            answer = exchange(request(message))
            key = "%s: %s" % (message["operation"], answer.get("reason", answer["outcome"])[-40:])
            outcomes[key] = outcomes.get(key, 0) + 1
    return outcomes


def keys_bounded(failures):
    """The app's saves of 100 keys at a time: answered until the one that would leave the
    store more keys than its reader takes, refused from there on, by the bound's name,
    the file as it was; every key saved before loads. A binary request of 1,100 keys and
    an XML one of 1,200 are refused by the bound's name too."""
    bound = "a dictionary of more than 1000 keys"

    def save(first, count, binary=False):
        message = {"operation": "updateSettings", "suite": SUITE, "removed": [],
                   "values": {"key%d" % i: True for i in range(first, first + count)}}
        return as_user(APP, lambda: exchange(request(message, binary)))

    def stored():
        with open(STORE, "rb") as store:
            return store.read()

    load = request({"operation": "loadSettings", "suite": SUITE})
    held = len(as_user(APP, lambda: exchange(load)).get("settings", []))
    answered = []
    for first in range(0, 1200, 100):
        before = stored()
        answer = save(first, 100)
        if answer["outcome"] == "answered":
            answered.append(first)
        elif bound not in answer.get("reason", "") or stored() != before:
            failures.append("the save of keys %d to %d: %s, the file %s" % (
                first, first + 99, answer, "as it was" if stored() == before else "changed"))
    others = {"binary": save(10_000, 1_100, binary=True), "xml": save(20_000, 1_200)}
    loaded = set(as_user(APP, lambda: exchange(load)).get("settings", []))
    missing = [first for first in answered if "key%d" % first not in loaded or "key%d" % (first + 99) not in loaded]
    print("saves of 100 keys to a store of %d: %d answered; binary request of 1,100 keys %s; XML of 1,200 %s; "
          "%d keys load" % (held, len(answered), others["binary"], others["xml"], len(loaded)), flush=True)
    if answered != list(range(0, (1000 - held) // 100 * 100, 100)):
        failures.append("saves of 100 keys to a store of %d: answered those from %s" % (held, answered))
    if missing or not loaded:
        failures.append("saved keys that do not load: from %s" % missing)
    for kind, answer in others.items():  # refused as requests, whatever the store holds
        if answer.get("reason") != "the request: " + bound:
            failures.append("a %s request of more keys than the bound: %s" % (kind, answer))


def store_moved_aside(failures):
    """A store its host cannot read for a moment stays where it is. Then 2,000 rounds of
    a save and a move aside: only a store that cannot be parsed moves (one before each
    500), only a few moved stay, and the store is there at the end."""
    folder = os.path.dirname(STORE)
    before, mode = open(STORE, "rb").read(), os.stat(STORE).st_mode
    os.chmod(STORE, 0)
    unreadable = as_user(MEMBER, lambda: exchange(request({"operation": "moveSettingsAside", "suite": SUITE})))
    stayed = os.path.exists(STORE) and open(STORE, "rb").read() == before
    if stayed:
        os.chmod(STORE, mode & 0o7777)
    if unreadable.get("kind") != "unreadable" or not stayed:
        failures.append("a store its host could not read was moved aside: %s" % unreadable)
    moved, outcomes = [], {}
    for block in range(4):
        with open(STORE, "w") as store:
            store.write("<plist><dict><key>cut short")
        moved.append(as_user(MEMBER, lambda: exchange(request({"operation": "moveSettingsAside", "suite": SUITE}))))
        for key, count in as_user(MEMBER, lambda: saves_and_moves(500)).items():
            outcomes[key] = outcomes.get(key, 0) + count
    size = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))
    aside = [name for name in os.listdir(folder) if ".corrupt-" in name]
    load = as_user(MEMBER, lambda: exchange(request({"operation": "loadSettings", "suite": SUITE})))
    print("2,000 saves and moves: %s; the corrupt stores moved: %s; AppGroups/ holds %d octets in %d files, %d moved "
          "aside" % (outcomes, [m["outcome"] for m in moved], size, len(os.listdir(folder)), len(aside)), flush=True)
    if any(m["outcome"] != "answered" for m in moved):
        failures.append("a store that cannot be read was not moved aside: %s" % moved)
    if any(not key.startswith("updateSettings: answered") and "so it stays" not in key for key in outcomes):
        failures.append("a store that reads was moved aside, or a save failed: %s" % outcomes)
    if size > 2 << 20 or len(aside) > 3:
        failures.append("after 2,000 saves and moves AppGroups/ holds %d octets, %d moved aside" % (size, len(aside)))
    if "filler" not in load.get("settings", []):
        failures.append("after 2,000 saves and moves the store loads as %s" % load)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def out_of_descriptors(failures):
    """A host started with a few descriptors more than it needs idle: connections beyond
    wait in the backlog, and the host waits too, without spinning, and serves them once
    it has descriptors again."""
    holders = [spawn(uid, lambda rng: idle_crowd(rng, 6.0, connections=6), 0) for uid in (CROWD, MEMBER)]
    time.sleep(0.5)
    waiting = spawn(APP, lambda rng: exchange(request({"operation": "noSuchRequest"}), wait=15.0), 0)
    time.sleep(0.1)
    before = cpu_seconds(host_pid)
    time.sleep(1.2)
    spent = cpu_seconds(host_pid) - before
    served = collect(*waiting)
    for holder in holders:
        collect(*holder)
    time.sleep(2.5)  # the host's last connections end, and it has descriptors to stop with
    print("no descriptor left: the host spent %.2f s of CPU in 1.2 s; then %s" % (spent, served), flush=True)
    if spent > 0.5:
        failures.append("the host spun at the descriptor limit: %.2f s of CPU in 1.2 s" % spent)
    if served["outcome"] not in ("answered", "error"):
        failures.append("the connection that waited at the descriptor limit: %s" % served)


def main():
    failures = []
    if mode == "descriptors":
        out_of_descriptors(failures)
    else:
        mix(failures)
    if failures:
        sys.exit("seed %d:\n  %s" % (seed, "\n  ".join(failures)))
    print("seed %d: every client got what it must" % seed)


def mix(failures):
    chosen = os.environ.get("BRIMVALE_SETTINGS_KINDS")
    chosen = set(chosen.split(",")) if chosen else None
    seeded = as_user(APP, lambda: exchange(request({"operation": "updateSettings", "suite": SUITE,
                                                    "values": {"serverAddress": "dns.brimvale.example"},
                                                    "removed": []})))
    saved = as_user(APP, lambda: the_app())
    if seeded["outcome"] != "answered" or saved["seconds"] > APP_TIME:
        sys.exit("the app could not seed the store and save: %s %s" % (seeded, saved))
    run_mix(random.Random(seed), chosen, failures)
    for name, phase in [("group", group_followed), ("sync", save_synced), ("keys", keys_bounded),
                        ("aside", store_moved_aside)]:
        if chosen is None or name in chosen:
            phase(failures)


if __name__ == "__main__":
    main()
