#!/bin/bash
# The extension's host process stops cleanly on SIGTERM, SIGINT and SIGHUP: while it
# runs, when the signal is already pending as it starts, as one sent in its first
# moments is, and with no provider running while queries are on their way to the
# device's resolver, which are answered before it ends.
#   signals_test.sh PATH_TO_VELMORA   (inside netns-run.sh)
. "$(dirname "$0")/lib.sh"
velmora=$1
servers=$(dirname "$0")/servers

export BRIMVALE_STATE_DIR="$IT_DIR/state" BRIMVALE_LOG_LEVEL=info
config=$IT_DIR/config.json
echo '{"serverAddress": "dns.brimvale.example", "userName": "alice"}' > "$config"

# Runs COMMAND with SIGNAL blocked and pending: a blocked signal stays pending across
# exec. Not ignored, as a background job's SIGINT would be, which would drop it.
#   with_pending SIGNAL COMMAND...
with_pending() {
    python3 -c 'import os, signal, sys
number = signal.Signals["SIG" + sys.argv[1]]
signal.pthread_sigmask(signal.SIG_BLOCK, [number])
signal.signal(number, signal.SIG_DFL)
os.kill(os.getpid(), number)
os.execv(sys.argv[2], sys.argv[2:])' "$@"
}

# Waits up to 10 s for the process PID to end, then checks its status and its LOG.
#   expect_clean_stop PID LOG WHAT
expect_clean_stop() {
    it_wait_for_exit "$1" "$3"
    [ "$status" = 0 ] || it_fail "$3: exit status $status"
    grep -q "Stopping proxy" "$2" && grep -q "Proxy stopped" "$2" || it_fail "$3: not stopped cleanly"
    it_pass "$3: stopped cleanly"
}

# The device's resolver answers each query half a second after it came: queries the host
# has sent it are still on their way when the signal comes.
it_background python3 "$servers/echo_resolver.py" --address 127.0.0.5 --delay 0.5 --log "$IT_DIR/echo.log"

# Sends COUNT queries to the host PID, sends it SIGNAL once the resolver has them all,
# then waits up to 3 s for their answers: prints how many were answered.
#   answered_across_stop PID SIGNAL COUNT
answered_across_stop() {
    python3 - "$@" "$IT_DIR/echo.log" <<'PY'
import os, signal, socket, struct, sys, time
pid, number, count, log = int(sys.argv[1]), signal.Signals["SIG" + sys.argv[2]], int(sys.argv[3]), sys.argv[4]
def upstream():
    with open(log) as f:
        return sum(1 for _ in f)
before = upstream()
client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for ident in range(count):
    client.sendto(struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + b"\x03www\x07example\x04test\x00\x00\x01\x00\x01",
                  ("127.0.0.1", 53))
deadline = time.monotonic() + 10
while upstream() < before + count and time.monotonic() < deadline:
    time.sleep(0.01)
os.kill(pid, number)
answered = set()
client.settimeout(0.1)
deadline = time.monotonic() + 3
while len(answered) < count and time.monotonic() < deadline:
    try:
        answered.add(struct.unpack("!H", client.recv(512)[:2])[0])
    except socket.timeout:
        pass
print(len(answered))
PY
}

host=("$velmora" --listen 127.0.0.1:53 --resolver 127.0.0.2 --config "$config")
for signal in TERM INT HUP; do
    log=$IT_DIR/running-$signal.log
    "${host[@]}" > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
    it_wait_for_log "$log" "Proxy started"
    kill -"$signal" "$pid"
    expect_clean_stop "$pid" "$log" "SIG$signal while running"

    log=$IT_DIR/pending-$signal.log
    with_pending "$signal" "${host[@]}" > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
    expect_clean_stop "$pid" "$log" "SIG$signal pending at the start"

    log=$IT_DIR/device-$signal.log
    "$velmora" --listen 127.0.0.1:53 --resolver 127.0.0.5 > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
    it_wait_for_log "$log" "not started"
    answered=$(answered_across_stop "$pid" "$signal" 20)
    expect_clean_stop "$pid" "$log" "SIG$signal with no provider running"
    [ "$answered" = 20 ] || it_fail "SIG$signal with no provider running: $answered of 20 queries on their way answered"
    it_pass "SIG$signal with no provider running: the 20 queries on their way answered before the end"
done
