#!/bin/bash
# Run by systemd_test.sh inside its container, as root, with the build installed as
# /usr/local: the README's steps to run the proxy as the machine's DNS, in their order,
# and what a user then meets.
#   systemd_checks.sh SEED
. "$(dirname "$0")/lib.sh"
seed=$1
state=/var/lib/private/velmora
prefs=$state/System/DNSProxy.plist
store=$state/AppGroups/group.com.brimvale.ios-dns-group.plist
# As the README has it: the upstream, nothing else.
good_options='VELMORA_OPTIONS="--resolver 127.0.0.2"'

# Lines of the journal at or above PRIORITY since the mark, as text.
#   journal_since MARK [journalctl options...]
journal_since() {
    local mark=$1
    shift
    journalctl --no-pager -o cat --since="@$mark" "$@" 2> /dev/null
}
# Waits up to 10 s until the journal since MARK, read with OPTIONS, holds PATTERN.
#   wait_for_journal MARK PATTERN [journalctl options...]
wait_for_journal() {
    local mark=$1 pattern=$2
    shift 2
    for _ in $(seq 100); do
        journal_since "$mark" "$@" | grep -q -- "$pattern" && return 0
        sleep 0.1
    done
    it_fail "not in the journal: $pattern ($(journal_since "$mark" "$@" | tail -n 5))"
}
# Runs the installed app as USER with no variable of ours, until its log holds PATTERN.
#   app_as USER PATTERN
app_as() {
    local user=$1 pattern=$2 mark
    mark=$(date +%s.%N)
    setpriv --reuid="$user" --regid="$user" --init-groups env -i HOME="/home/$user" PATH=/usr/bin:/bin /usr/local/bin/brimvale \
        --png "/home/$user/screen.png" > "$IT_DIR/app-$user.log" 2>&1 &
    local app=$!
    wait_for_journal "$mark" "$pattern" _UID="$(id -u "$user")"
    kill -TERM "$app"
    wait "$app" || it_fail "the app did not end cleanly for $user"
}

# Sends SECONDS of queries, five a second, and checks that each is answered SERVFAIL
# within a second (never unfiltered, never left to time out), that velmora.service
# started at most once since MARK, and that its journal since MARK holds exactly one
# line at error priority with each PATTERN and no other.
#   answered_with_errors MARK SECONDS PATTERN...
answered_with_errors() {
    local mark=$1 seconds=$2 pids="" starts others pattern
    shift 2
    rm -f "$IT_DIR/answers"
    for _ in $(seq $((seconds * 5))); do
        (kdig @127.0.0.1 www.example.test +timeout=1 +retry=0 2>&1 | sed -n 's/.*status: \([A-Z]*\).*/\1/p' |
            grep . >> "$IT_DIR/answers" || echo "nothing within a second" >> "$IT_DIR/answers") &
        pids="$pids $!"
        sleep 0.2
    done
    wait $pids
    [ "$(sort -u "$IT_DIR/answers")" = SERVFAIL ] || it_fail "answered: $(sort "$IT_DIR/answers" | uniq -c)"
    starts=$(journal_since "$mark" -u velmora.service | grep -c "Starting velmora.service" || true)
    [ "$starts" -le 1 ] || it_fail "$starts starts in $seconds s of queries"
    others=$(journal_since "$mark" -u velmora.service -p err)
    for pattern in "$@"; do
        [ "$(grep -c -- "$pattern" <<< "$others")" = 1 ] || it_fail "not said once at error priority: $pattern ($others)"
        others=$(grep -v -- "$pattern" <<< "$others" || true)
    done
    [ -z "$others" ] || it_fail "more at error priority: $others"
}
# The app's first request on the settings socket, as root: the error's reason, or
# "answered", or what went wrong within a second.
settings_answer() {
    python3 - <<'PY'
import plistlib, socket, struct
sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.settimeout(1.0)
try:
    sock.connect("/run/velmora/system.socket")
    body = plistlib.dumps({"operation": "loadPreferences"})
    try:
        sock.sendall(struct.pack("!I", len(body)) + body)
    except (BrokenPipeError, ConnectionResetError):
        pass  # answered before the request was read, as the app is: its answer is read all the same
    data = b""
    while len(data) < 4 or len(data) < 4 + struct.unpack("!I", data[:4])[0]:
        chunk = sock.recv(65536)  # the answer's length, then the answer: the app reads no further
        if not chunk:
            raise OSError("closed after %d octets" % len(data))
        data += chunk
    print(plistlib.loads(data[4:]).get("error", {}).get("reason", "answered"))
except OSError as error:
    print("no answer within a second: %s" % error)
PY
}
# Writes /etc/default/velmora as the admin mends it, restarts the service, and expects
# the answer ADDRESS for NAME at once.
#   mended NAME ADDRESS
mended() {
    echo "$good_options" > /etc/default/velmora
    systemctl restart velmora.service
    [ "$(it_query @127.0.0.1 "$1" A)" = "$2" ] || it_fail "no DNS after the mistake was mended"
}

# --- Installed as the README says: the group, the world a filtered device reaches ---
systemd-sysusers
getent group brimvale > /dev/null || it_fail "systemd-sysusers made no group brimvale"
# The filtering service and the probe host go by the app's own names, which only the
# upstream resolver knows: nothing in /etc/hosts, no override in the unit.
it_start_filtered_world "dns.brimvale.example. A 127.0.0.3" "probe.brimvale.example. A 127.0.0.4"
unset BRIMVALE_STATE_DIR BRIMVALE_RESOLVE BRIMVALE_CA_BUNDLE BRIMVALE_SYSTEM_SOCKET
grep -q brimvale.example /etc/hosts && it_fail "/etc/hosts names the filtering service"
# Its certificate is one the machine trusts, as a real service's would be.
cat "$IT_DIR/dns.brimvale.example.pem" >> /etc/ssl/certs/ca-certificates.crt
for unit in velmora.service velmora@127.0.0.53.service; do
    exposure=$(systemd-analyze security "$unit" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    awk "BEGIN { exit !(\"$exposure\" != \"\" && $exposure <= 1.6) }" || it_fail "exposure of $unit: '$exposure'"
    it_pass "exposure of $unit: $exposure"
done

# --- An admin's mistakes: said once, no start loop, every query answered at once ---
# A misspelt variable, so no upstream, and resolv.conf names only the proxy: it runs,
# says both, and answers SERVFAIL where it has nowhere to send a query.
echo 'VELMORA_OPTION="--resolver 127.0.0.2"' > /etc/default/velmora
mark=$(date +%s.%N)
systemctl enable --now velmora.socket 2> /dev/null
answered_with_errors "$mark" 20 "Ignored the variable VELMORA_OPTION" "No system resolver" \
    "Cannot reach http://probe.brimvale.example:80: name not found (not in /etc/hosts, and no upstream resolver"
systemctl status velmora.service 2>&1 | grep -q "no system resolver: queries are answered SERVFAIL" ||
    it_fail "the status does not say that queries are answered SERVFAIL"
mended www.example.test 192.0.2.10
it_pass "a misspelt variable and no resolver: each said once, every query answered SERVFAIL within a second, one start in 20 s"

# --- The app: an allowed person turns filtering on, a refused one is told so ---
useradd -m -G brimvale alice
useradd -m bob
mark=$(date +%s.%N)
app_as alice "Saved preferences"
wait_for_journal "$mark" "Proxy started" -u velmora.service
saved=$(journal_since "$mark" _UID="$(id -u alice)" -o short-unix | awk '/Saved preferences/ { print $1; exit }')
started=$(journal_since "$mark" -u velmora.service -o short-unix | awk '/Proxy started/ { print $1; exit }')
awk "BEGIN { exit !($started - $saved <= 1) }" || it_fail "the service followed the save after $(awk "BEGIN { print $started - $saved }") s"
[ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "the first query after the app's save not filtered"
grep -q "the screen is drawn into /home/alice/screen.png" "$IT_DIR/app-alice.log" || it_fail "the app did not say where its screen went"
systemctl status velmora.service 2>&1 | grep -q 'Status: "Filtering: queries go over HTTPS to dns.brimvale.example"' ||
    it_fail "the status does not name the road: $(systemctl status velmora.service 2>&1 | grep -i status)"
wait_for_journal "$mark" "Filtering: queries go over HTTPS to dns.brimvale.example" -u velmora.service -p info
python3 - "$prefs" "$store" <<'CHECK' || it_fail "the app saved other settings than the service's"
import plistlib, sys
saved = plistlib.load(open(sys.argv[1], "rb"))["providerConfiguration"]
store = plistlib.load(open(sys.argv[2], "rb"))
sys.exit(0 if saved["userName"] == store["userName"] == "ios" and saved["deviceId"] == store["deviceId"] == "bv.usa" else 1)
CHECK
before=$(sha256sum "$prefs" "$store")
app_as bob "Failed to load configuration as DNS entilement is not enabled for this device"
# The socket opened to all by mistake: the host still refuses who is not in its group.
chmod 0666 /run/velmora/system.socket
app_as bob "Failed to load configuration as DNS entilement is not enabled for this device"
chmod 0660 /run/velmora/system.socket
[ "$(sha256sum "$prefs" "$store")" = "$before" ] || it_fail "a refused person changed the settings"
it_pass "the app: an allowed person's save filtered from the next query, the road in the status; a refused person changed nothing (also through a socket open to all)"

# --- Mistakes while filtering: never an unfiltered answer, filtering back once mended ---
echo 'VELMORA_OPTIONS="--resolver 127.0.0.2 --resolvr 127.0.0.2"' > /etc/default/velmora
mark=$(date +%s.%N)
systemctl restart velmora.service
answered_with_errors "$mark" 20 "unknown option --resolvr (from VELMORA_OPTIONS in /etc/default/velmora"
systemctl status velmora.service 2>&1 | grep -q "Cannot start: unknown option --resolvr" || it_fail "systemctl status does not say why"
answer=$(settings_answer)
[[ "$answer" == "the DNS proxy cannot start: unknown option --resolvr"* ]] || it_fail "the app's request: $answer"
mended filtered.example.test 192.0.2.99
echo 'VELMORA_OPTIONS="--resolver 127.0.0.2 --user nosuchuser"' > /etc/default/velmora
mark=$(date +%s.%N)
systemctl restart velmora.service
answered_with_errors "$mark" 20 "nosuchuser"
systemctl is-active --quiet velmora.socket || it_fail "velmora.socket: $(systemctl is-active velmora.socket)"
mended filtered.example.test 192.0.2.99
it_pass "a misspelt option and a user it cannot become: each said once, every query answered SERVFAIL within a second, the app told why at once, one start in 20 s, filtering back on restart"

# --- An admin's drop-in: a socket for IPv6 clients, then one the host cannot use ---
# Restarts velmora.socket with the drop-in holding LINES (none: without it).
#   socket_drop_in [LINES...]
socket_drop_in() {
    mkdir -p /etc/systemd/system/velmora.socket.d
    rm -f /etc/systemd/system/velmora.socket.d/admin.conf
    [ $# = 0 ] || printf '[Socket]\n%s\n' "$@" > /etc/systemd/system/velmora.socket.d/admin.conf
    systemctl daemon-reload
    systemctl stop velmora.service velmora.socket
    systemctl start velmora.socket
}
socket_drop_in "ListenDatagram=[::1]:53"
for server in 127.0.0.1 ::1 127.0.0.1 ::1; do
    [ "$(it_query @$server filtered.example.test A)" = 192.0.2.99 ] || it_fail "IPv6 drop-in: not filtered on $server"
done
socket_drop_in "ListenDatagram=[::1]:53" "ListenFIFO=/run/velmora/admin.fifo"
for server in 127.0.0.1 ::1 127.0.0.1 ::1; do
    [ "$(it_query @$server filtered.example.test A)" = SERVFAIL ] || it_fail "a mix it cannot use: no SERVFAIL on $server"
done
answer=$(settings_answer)
[[ "$answer" == "the DNS proxy cannot start: descriptor"* ]] || it_fail "a mix it cannot use: the app's request: $answer"
systemctl status velmora.service 2>&1 | grep -q "Cannot start: descriptor .* Every query is answered SERVFAIL, and every app" ||
    it_fail "a mix it cannot use: the status says $(systemctl status velmora.service 2>&1 | grep -i status)"
socket_drop_in
[ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "not filtered once the drop-in is gone"
it_pass "a drop-in for IPv6 clients: filtered on both addresses; one with a FIFO: SERVFAIL on both, the app told why, the status true"

# --- The filter from the activating query ---
for _ in 1 2 3; do
    systemctl stop velmora.service 2> /dev/null
    [ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "the activating query was not filtered"
done
it_pass "the activating query filtered, 3 times in 3"

# --- Restarts, stops, signals and saves under load ---
python3 "$(dirname "$0")/systemd_sequence.py" "$seed" 10 4 "$prefs" || it_fail "the sequence of seed $seed"
it_pass "10 restarts and 4 other steps under 200 queries a second (seed $seed): none lost, twice or unfiltered"

# --- The instance unit: the right to bind only while binding ---
mark=$(date +%s.%N)
systemctl start velmora@127.0.0.53.service
kdig @127.0.0.1 www.example.test +timeout=2 +retry=0 > /dev/null 2>&1 || true  # velmora.service runs too
[ "$(it_query @127.0.0.53 filtered.example.test A)" = 192.0.2.99 ] || it_fail "the instance does not filter"
for unit in velmora.service velmora@127.0.0.53.service; do
    pid=$(systemctl show -p MainPID --value "$unit")
    held=$(cat /proc/"$pid"/task/*/status | awk '/^Cap(Inh|Prm|Eff|Amb):/ && $2 != "0000000000000000"' | sort -u)
    [ -z "$held" ] || it_fail "capabilities kept by the threads of $unit: $held"
done
if [ "$(cat /proc/sys/net/core/rmem_max)" -lt $((8 << 20)) ]; then
    wait_for_journal "$mark" "receive buffer holds .* KB, not the 8192 KB asked for" -u velmora@127.0.0.53.service -p err
fi
it_pass "both units: no capability in any set of any thread ($(ls /proc/"$pid"/task | wc -l) of the instance's, once bound); a small receive buffer said"
