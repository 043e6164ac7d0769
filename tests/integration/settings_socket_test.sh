#!/bin/bash
# The settings socket never costs DNS anything: the host runs as a user of its own, its
# socket open to all by an admin's mistake (its own check then refuses who is not in its
# group), answering 200 queries a second, while local clients of every kind come at once
# (settings_clients.py: requests full of entities from outside the group and from a
# member, a long description saved, the store's lock held, an idle and trickling crowd
# beside the app, suite after suite, a store merged up to its bound, preferences kept
# behind an admin's symlink, hostile suite names, connections that linger, a request
# nested far past the bound behind a quoted ">", with the host's stack limit unlimited).
# A seed draws the mix; BRIMVALE_SETTINGS_SEED=N replays one. Then saves of 100 keys at a
# time up to the bound the store's reader keeps, 2,000 saves and moves aside of a store,
# and an admin's --config whose entities hide the same way.
#   settings_socket_test.sh PATH_TO_VELMORA   (inside netns-run.sh --real-root)
. "$(dirname "$0")/lib.sh"
velmora=$1

it_start_unbound 127.0.0.2
export BRIMVALE_STATE_DIR=$IT_DIR/state BRIMVALE_SYSTEM_SOCKET=$IT_DIR/run/system.socket BRIMVALE_LOG_LEVEL=info
mkdir -p "$BRIMVALE_STATE_DIR" "$IT_DIR/run" "$IT_DIR/admin"
chown nobody "$BRIMVALE_STATE_DIR" "$IT_DIR/run" "$IT_DIR/admin"
chmod 755 "$IT_DIR"
# Starts the host as nobody with its own group (60100), which is the socket's: its members
# may change the settings. Its pid in $pid.
#   host LOG [PRLIMIT_ARGS...]
host() {
    local log=$IT_DIR/$1
    shift
    rm -f "$BRIMVALE_SYSTEM_SOCKET"
    prlimit "$@" setpriv --reuid=nobody --regid=60100 --clear-groups --inh-caps=-all --bounding-set=-all \
        --no-new-privs "$velmora" --listen 127.0.0.1:5300 --resolver 127.0.0.2 > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
    it_wait_for_dns 127.0.0.1 5300
    for _ in $(seq 50); do [ -S "$BRIMVALE_SYSTEM_SOCKET" ] && break; sleep 0.1; done
    chmod 0666 "$BRIMVALE_SYSTEM_SOCKET"
}
stop_host() { kill -TERM "$pid"; wait "$pid" || it_fail "exit status $? after SIGTERM"; }
clients() { python3 "$(dirname "$0")/settings_clients.py" "$1" "$seed" "$pid" "$BRIMVALE_SYSTEM_SOCKET" \
    "$BRIMVALE_STATE_DIR" "$IT_DIR/admin" 5300; }

seed=${BRIMVALE_SETTINGS_SEED:-$RANDOM}
# Threads then get glibc's small default stack, unless the host sets theirs.
host velmora.log --stack=unlimited
idle=$(ls "/proc/$pid/fd" | wc -l)
clients mix || it_fail "seed $seed (BRIMVALE_SETTINGS_SEED=$seed replays it)"
stop_host
it_pass "seed $seed: DNS never waited on the settings socket, every client got what its kind must"

# An admin's --config of 8 MB, a run of entities behind a quoted ">": read within a
# tenth of a second (and its value that is no text refused), not in minutes; a
# sanitizer's build takes two.
python3 - "$IT_DIR/admin/hidden.plist" <<'PY'
import sys
entities = "&amp;" * ((8_000_000 - 200) // 5)
open(sys.argv[1], "w").write('<plist><dict a="><!--"><key>k</key><string>%s</string><key>--></key><true/></dict>'
                             '</plist>' % entities)
PY
start=$(date +%s%N)
status=0
timeout -s KILL 20 "$velmora" --config "$IT_DIR/admin/hidden.plist" --resolver 127.0.0.2 > "$IT_DIR/hidden.log" 2>&1 || status=$?
took=$((($(date +%s%N) - start) / 1000000))
grep -q 'the value of "-->" is not text' "$IT_DIR/hidden.log" && [ "$status" = 2 ] && [ "$took" -le 3000 ] ||
    it_fail "a --config of hidden entities: status $status after $took ms ($(head -c 300 "$IT_DIR/hidden.log"))"
it_pass "a --config of hidden entities read in $took ms"

# Six descriptors more than it holds idle: a few connections take them all.
case ",${BRIMVALE_SETTINGS_KINDS:-descriptors}," in *,descriptors,*)
    host velmora-descriptors.log --nofile=$((idle + 6))
    clients descriptors || it_fail "at the descriptor limit"
    stop_host
    it_pass "at the descriptor limit: waited without spinning, then served" ;;
esac
