#!/bin/bash
# The host as the machine's DNS service, installed (cmake --install) and started the way
# its socket unit starts it: systemd binds port 53 and hands over both sockets, and the
# host runs as an ordinary user with no capability at all. It tells READY=1 before its
# first answer, though queries wait from the start, answers on both roads, names its
# road, and tells STOPPING=1 on SIGTERM. Sockets of the wrong kind are refused at the
# start, and each answered SERVFAIL from the address queried, a wildcard one too. The
# installed units pass systemd-analyze verify clean (their exposure, and the
# rest under a real systemd: systemd_test.sh).
#   service_test.sh PATH_TO_VELMORA   (inside netns-run.sh --real-root)
. "$(dirname "$0")/lib.sh"

prefix=$IT_DIR/prefix
it_install "$prefix"
velmora=$prefix/bin/velmora
units=$prefix/lib/systemd/system

# --- The units ---
# The template is checked as an instance of it.
cp "$units/velmora@.service" "$IT_DIR/velmora@127.0.0.53.service"
verified=$(systemd-analyze verify "$units/velmora.socket" "$units/velmora.service" \
    "$IT_DIR/velmora@127.0.0.53.service" 2>&1) || it_fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || it_fail "systemd-analyze verify is not clean: $verified"
it_pass "installed units: verify clean"

# --- Both roads' servers, and what the service's user reaches ---
it_start_filtered_world
it_save_enabled_preferences
chmod 755 "$IT_DIR"  # the installed files and the CA bundle
chown -R nobody:nogroup "$BRIMVALE_STATE_DIR"
export BRIMVALE_LOG_LEVEL=info NOTIFY_SOCKET=@brimvale-it-notify-$$

# systemd-socket-activate passes on only the variables it is told to.
passed=()
for name in BRIMVALE_STATE_DIR BRIMVALE_LOG_LEVEL BRIMVALE_RESOLVE BRIMVALE_CA_BUNDLE NOTIFY_SOCKET \
    ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [ -n "${!name:-}" ] && passed+=(-E "$name")
done
# Binds FIRST (datagram when "-d") and SECOND, then hands both to the rest of the
# command, which runs as nobody with no capability. Run in the background, it becomes
# that process (every program on the way execs the next).
#   handed_over FIRST SECOND ARGS...
handed_over() {
    local first=$1 second=$2
    shift 2
    exec systemd-socket-activate "${passed[@]}" $first systemd-socket-activate "${passed[@]}" $second \
        setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=-all \
        --no-new-privs "$velmora" "$@"
}

# --- Started with its sockets and no rights ---
# The client listens on the notify socket and queries from before the start; the first
# query is what makes systemd-socket-activate start the host. Prints every event.
python3 - "${NOTIFY_SOCKET#@}" > "$IT_DIR/events.log" 2> "$IT_DIR/client.log" <<'PY' &
import select, socket, struct, sys, time
notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
notify.bind("\0" + sys.argv[1])
client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
query = struct.pack("!HHHHHH", 0x5151, 0x0100, 1, 0, 0, 0) + b"\x03www\x07example\x04test\x00\x00\x01\x00\x01"
deadline = time.monotonic() + 60
answers = 0
while answers < 3 and time.monotonic() < deadline:
    client.sendto(query, ("127.0.0.1", 53))
    ready, _, _ = select.select([notify, client], [], [], 0.05)
    if notify in ready:
        print("notify " + notify.recv(4096).decode().replace("\n", " "), flush=True)
    if client in ready:
        client.recv(4096)
        answers += 1
        print("answer", flush=True)
while time.monotonic() < deadline:  # the rest of what the host tells, until it stops
    message = notify.recv(4096).decode().replace("\n", " ")
    print("notify " + message, flush=True)
    if "STOPPING=1" in message:
        break
PY
client=$!
IT_PIDS="$IT_PIDS $client"
handed_over "-d -l 127.0.0.1:53" "-l 127.0.0.1:53" --resolver 127.0.0.2 > "$IT_DIR/velmora.log" 2>&1 &
pid=$!
IT_PIDS="$IT_PIDS $pid"
it_wait_for_log "$IT_DIR/events.log" "^answer" 3
first=$(grep -n -m 1 -E "^answer|READY=1" "$IT_DIR/events.log")
case "$first" in *READY=1*) ;; *) it_fail "an answer before READY=1: $(cat "$IT_DIR/events.log")" ;; esac
grep -q "READY=1 STATUS=Filtering" "$IT_DIR/events.log" ||
    it_fail "READY=1 before the start from the preferences and the probe: $(cat "$IT_DIR/events.log")"
it_pass "READY=1 before the first answer, with the provider started on the road the probe chose"

grep -q "Answering DNS on 127.0.0.1:53 with the sockets systemd handed over" "$IT_DIR/velmora.log" ||
    it_fail "the start line does not say it took the sockets"
it_pass "runs on the sockets handed over"

it_expect_both_roads
it_wait_for_log "$IT_DIR/events.log" "STATUS=Filtering"
it_pass "both roads answered, the road named"

kill -TERM "$pid"
it_wait_for_exit "$pid" "after SIGTERM"
[ "$status" = 0 ] || it_fail "exit status $status after SIGTERM"
it_wait_for_log "$IT_DIR/events.log" "STOPPING=1"
it_pass "SIGTERM: STOPPING=1, a clean stop"

# --- A mix it cannot use: two datagram sockets, one on every address, no TCP ---
handed_over "-d -l 0.0.0.0:5301" "-d -l 127.0.0.1:5302" --resolver 127.0.0.2 > "$IT_DIR/wrong.log" 2>&1 &
pid=$!
IT_PIDS="$IT_PIDS $pid"
for _ in $(seq 100); do  # a datagram starts it, once the port is bound
    grep -q "expected at least one of each" "$IT_DIR/wrong.log" && break
    echo query > /dev/udp/127.0.0.1/5301 2>/dev/null || true
    sleep 0.1
done
grep -q "expected at least one of each" "$IT_DIR/wrong.log" || it_fail "two datagram sockets: no reason given"
# Started with its sockets, it holds them until told to stop, and answers on each, from
# the address each query was sent to (a client takes no answer from another).
for server in 127.0.0.1:5301 127.0.0.9:5301 127.0.0.1:5302; do
    [ "$(it_query @"${server%:*}" -p "${server#*:}" www.example.test)" = SERVFAIL ] ||
        it_fail "two datagram sockets: no SERVFAIL from $server"
done
kill -0 "$pid" 2>/dev/null || it_fail "two datagram sockets: ended at once, for its socket unit to start it again"
kill -TERM "$pid"
it_wait_for_exit "$pid" "two datagram sockets"
[ "$status" = 2 ] || it_fail "two datagram sockets: exit status $status, 2 expected"
it_pass "sockets of the wrong kind refused at the start, each answered SERVFAIL from the address queried until" \
    "told to stop"
