#!/bin/bash
# --user: started as root, the host binds port 53 and then runs as the user, with the
# user's group and no capability, before it handles anything: every thread runs as the
# user, the connection to the filtering service is the user's, both roads answer;
# preferences it may not read, changed meanwhile, are taken once it may again. A state
# folder the user cannot write, and a user whose group is root's, are refused at the
# start, and nothing in the folder changes. Started as root without --user, the host
# says so once and goes on. A terminal filled with its log and paused holds neither
# its answers nor its stop.
#   user_test.sh PATH_TO_VELMORA   (inside netns-run.sh --real-root)
. "$(dirname "$0")/lib.sh"
velmora=$1

it_start_filtered_world
it_save_enabled_preferences
chmod 755 "$IT_DIR"  # the CA bundle, for the user
export BRIMVALE_LOG_LEVEL=info

# Starts the host on 127.0.0.1:53 with ARGS: its pid in $pid, its log in $log.
#   host NAME ARGS...
host() {
    log=$IT_DIR/velmora-$1.log
    shift
    "$velmora" --listen 127.0.0.1:53 --resolver 127.0.0.2 "$@" > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
}
stop_host() { kill -TERM "$pid"; wait "$pid" || it_fail "exit status $? after SIGTERM"; }

# --- The user's own state folder ---
chown -R nobody:nogroup "$BRIMVALE_STATE_DIR"
host user --user nobody
it_wait_for_dns 127.0.0.1
for task in /proc/"$pid"/task/*; do
    ids=$(awk '/^Uid:|^Gid:/ { printf "%s %s %s %s ", $2, $3, $4, $5 } /^Groups:/ { printf "[%s] ", $2 }
        /^Cap(Inh|Prm|Eff|Amb):/ { printf "%s ", $2 }' "$task/status")
    [ "$ids" = "65534 65534 65534 65534 65534 65534 65534 65534 [65534] 0000000000000000 0000000000000000 0000000000000000 0000000000000000 " ] ||
        it_fail "thread ${task##*/}: ids, groups and capabilities $ids"
done
it_pass "every thread runs as nobody:nogroup, with no capability"

it_expect_both_roads
# The connection to 127.0.0.3:443, by the uid that made it.
owner=$(awk '$3 == "0300007F:01BB" && $4 == "01" { print $8; exit }' /proc/net/tcp)
[ "$owner" = 65534 ] || it_fail "the connection to the filtering service is made by uid '$owner'"
grep -q "Running as root" "$log" && it_fail "--user, yet told that it runs as root"
it_pass "both roads answered; the filtering service's connection is nobody's"

# Made unreadable, disabled meanwhile (in place: root may write), then readable again.
prefs=$BRIMVALE_STATE_DIR/System/DNSProxy.plist
chmod 000 "$prefs"
disabled=$(sed 's|<key>enabled</key><true/>|<key>enabled</key><false/>|' "$prefs")
printf '%s\n' "$disabled" > "$prefs"
it_wait_for_log "$log" "Cannot read the DNS proxy preferences"
[ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "unreadable: the proxy stopped"
chmod 644 "$prefs"
for _ in $(seq 30); do
    [ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.30 ] && break
    sleep 0.1
done
[ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.30 ] || it_fail "readable again: not taken within 3 s"
it_pass "preferences made unreadable, disabled, then readable again: taken"
stop_host
settings=$BRIMVALE_STATE_DIR/AppGroups/group.com.brimvale.ios-dns-group.plist
[ -f "$settings" ] || it_fail "settings store not written"

# --- A terminal nobody reads: filled with the log, then paused (Ctrl-S) ---
# As root and as nobody (who may not open root's terminal again): DNS is answered all the
# same, and SIGTERM ends the host within 2 s. The preferences are disabled by now: the
# configuration starts the provider, which logs each query.
echo '{"serverAddress": "dns.brimvale.example", "bypassDomains": "bypass.example.test"}' > "$IT_DIR/config.json"
for who in nobody root; do  # root's run leaves files nobody may not read
    user=()
    [ "$who" = nobody ] && user=(--user nobody)
    outcome=$(python3 - "$velmora" --listen 127.0.0.1:53 --resolver 127.0.0.2 --config "$IT_DIR/config.json" \
        "${user[@]}" <<'PY'
import os, pty, select, signal, socket, struct, subprocess, sys, time
master, slave = pty.openpty()
host = subprocess.Popen(sys.argv[1:], stdin=slave, stdout=slave, stderr=slave,
                        env=dict(os.environ, BRIMVALE_LOG_LEVEL="debug"))  # a few lines a query
os.close(slave)
client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
client.setblocking(False)
def ask(ident):
    client.sendto(struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + b"\x06bypass\x07example\x04test\0\0\1\0\1",
                  ("127.0.0.1", 53))
def answers():
    got = set()
    while True:
        try:
            got.add(struct.unpack("!H", client.recv(512)[:2])[0])
        except BlockingIOError:
            return got
shown, deadline = b"", time.monotonic() + 20
while len(shown) < 25_000 and time.monotonic() < deadline and host.poll() is None:
    if select.select([master], [], [], 0.01)[0]:
        shown += os.read(master, 65536)
    if b"Answering DNS" in shown:
        ask(0)
        answers()
os.write(master, b"\x13")  # Ctrl-S; nothing is read from here on
answered = set()
for ident in range(1, 501):
    ask(ident)
    time.sleep(0.002)
    answered |= answers()
deadline = time.monotonic() + 3
while len(answered - {0}) < 500 and time.monotonic() < deadline:
    time.sleep(0.05)
    answered |= answers()
host.send_signal(signal.SIGTERM)
stopped = time.monotonic()
try:
    host.wait(timeout=10)
    ended = "ended %.1f s after SIGTERM" % (time.monotonic() - stopped)
except subprocess.TimeoutExpired:
    ended = "still running 10 s after SIGTERM"
    host.kill()
    host.wait()
print("%d KB shown before the pause, %d of 500 queries answered after it, %s"
      % (len(shown) // 1000, len(answered - {0}), ended))
if len(shown) < 25_000:
    print(shown[-2000:].decode(errors="replace"))
PY
)
    case "$outcome" in
        *" 500 of 500 queries answered after it, ended "[01].*) ;;
        *) it_fail "a paused terminal, as $who: $outcome" ;;
    esac
    it_pass "a paused terminal, as $who: $outcome"
done

# --- A state folder the user cannot write: refused, nothing changed ---
chown -R root:root "$BRIMVALE_STATE_DIR"
before=$(find "$BRIMVALE_STATE_DIR" -printf '%p %s %T@\n' | sort)
host refused --user nobody
it_wait_for_exit "$pid" "a state folder nobody cannot write"
[ "$status" = 2 ] || it_fail "a state folder nobody cannot write: exit status $status, 2 expected"
grep -q "the state folder $BRIMVALE_STATE_DIR and all it holds must be the user's" "$log" ||
    it_fail "a state folder nobody cannot write: no reason given"
[ "$(find "$BRIMVALE_STATE_DIR" -printf '%p %s %T@\n' | sort)" = "$before" ] || it_fail "the state folder changed"
it_pass "a state folder the user cannot write: refused at the start, nothing changed"

# --- A user whose group is root's: refused as root is ---
# The user exists for the host alone: a copy of the user list, in a mount namespace of its own.
cp /etc/passwd "$IT_DIR/passwd"
echo "velmora-rootgroup:x:64999:0::/nonexistent:/usr/sbin/nologin" >> "$IT_DIR/passwd"
log=$IT_DIR/velmora-rootgroup.log
mkdir "$IT_DIR/rootgroup-state" && chown 64999:0 "$IT_DIR/rootgroup-state"  # else refused for the folder
BRIMVALE_STATE_DIR=$IT_DIR/rootgroup-state unshare -m sh -c 'mount --bind "$0" /etc/passwd && exec "$@"' \
    "$IT_DIR/passwd" "$velmora" --listen 127.0.0.1:53 --resolver 127.0.0.2 --user velmora-rootgroup > "$log" 2>&1 &
pid=$!
IT_PIDS="$IT_PIDS $pid"
it_wait_for_exit "$pid" "a user whose group is root's"
[ "$status" = 2 ] || it_fail "a user whose group is root's: exit status $status, 2 expected"
grep -q "the user velmora-rootgroup has root's group (gid 0)" "$log" || it_fail "a user whose group is root's: no reason"
it_pass "a user whose group is root's: refused at the start"

# --- As root without --user: said once, and it goes on ---
host root
it_wait_for_dns 127.0.0.1
[ "$(it_query @127.0.0.1 bypass.example.test A)" = 192.0.2.20 ] || it_fail "as root: not answered"
[ "$(grep -c "Running as root" "$log")" = 1 ] || it_fail "as root: not said once"
stop_host
it_pass "as root: said once, answered"
