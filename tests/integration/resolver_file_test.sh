#!/bin/bash
# Started without --resolver, the extension's host process follows /etc/resolv.conf:
# rewritten in place or replaced by a rename, also while the host starts, the new
# nameserver takes the passthrough road's queries within 5 s, and the old one none after
# that; a file left without a usable nameserver keeps the last one, and the host says so
# once. A nameserver that is the proxy's own listener is passed over, for a fallback
# after it: the listener's address, or on a wildcard listener any address of the machine;
# with none usable at the start the host runs, says once what is missing, and loops
# nothing. The host's own names (filtering service, probe) are asked of that nameserver
# too, also when a veth link's scoped link-local address alone reaches it (named by the
# file after the proxy, or by --resolver) and when it drops every AAAA query: the first
# filtered answer within 3 s of the start, no look-up through the proxy's own listener,
# nothing lost after. /etc is this test's own: an overlay in a mount namespace of its own, so the
# machine's file is never touched.
#   resolver_file_test.sh PATH_TO_VELMORA   (inside netns-run.sh)
if [ -z "${RESOLVER_FILE_TEST_MOUNTS:-}" ]; then RESOLVER_FILE_TEST_MOUNTS=1 exec unshare -m bash "$0" "$@"; fi
. "$(dirname "$0")/lib.sh"
velmora=$1
servers=$(dirname "$0")/servers

mkdir "$IT_DIR/etc" "$IT_DIR/etc-work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$IT_DIR/etc,workdir=$IT_DIR/etc-work" /etc ||
    it_fail "cannot lay an overlay over /etc"
rm -f /etc/resolv.conf  # may be a symlink out of the overlay

echo_resolvers=""
for address in 127.0.0.5 127.0.0.6 127.0.0.7; do
    it_background python3 "$servers/echo_resolver.py" --address $address --log "$IT_DIR/echo-$address.log"
    echo_resolvers="$echo_resolvers $!"
    it_wait_for_dns $address
done
echo 200 > "$IT_DIR/probe-status"  # a safe network: every query passes through
it_background python3 "$servers/probe_server.py" --address 127.0.0.4 --port 80 \
    --status-file "$IT_DIR/probe-status" --log "$IT_DIR/probe-requests.log"
it_wait_for_tcp 127.0.0.4 80
echo '{"serverAddress": "dns.brimvale.example", "userName": "alice", "deviceId": "dev-1", "region": "syd-1"}' \
    > "$IT_DIR/config.json"
export BRIMVALE_STATE_DIR="$IT_DIR/state" BRIMVALE_RESOLVE="probe.brimvale.example:80:127.0.0.4"

# Starts the host listening on LISTEN: its pid in $pid, its log in $log.
#   host NAME LISTEN
host() {
    log=$IT_DIR/velmora-$1.log
    "$velmora" --listen "$2" --config "$IT_DIR/config.json" > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
}
stop_host() { kill "$pid"; wait "$pid" || true; }
asked() { grep -c datagram "$IT_DIR/echo-$1.log" || true; }
query() { kdig @127.0.0.1 load.example.test +timeout=1 +retry=0 > /dev/null 2>&1 || true; }

# OLD NEW HOW [OWN]: the file is made to name NEW (after OWN when given), in place or by
# a rename (or was, while the host started); within 5 s a query reaches NEW, and once the
# host says so, ten queries reach NEW and none OLD.
switches() {
    lines=$(if [ -n "${4:-}" ]; then echo "nameserver $4"; fi; echo "nameserver $2")
    if [ "$3" = "in place" ]; then
        printf '# rewritten\n%s\n' "$lines" > /etc/resolv.conf
    elif [ "$3" = "by rename" ]; then
        printf '%s\n' "$lines" > /etc/resolv.conf.new && mv /etc/resolv.conf.new /etc/resolv.conf
    fi
    before=$(asked "$2")
    for _ in $(seq 50); do
        query
        [ "$(asked "$2")" -gt "$before" ] && break
        sleep 0.1
    done
    [ "$(asked "$2")" -gt "$before" ] || it_fail "rewritten $3 to $2: the queries still go to $1 after 5 s"
    it_wait_for_log "$log" "System resolver now $2, was $1"
    old=$(asked "$1") new=$(asked "$2")
    for _ in $(seq 10); do query; done
    [ "$(asked "$1")" = "$old" ] || it_fail "$(( $(asked "$1") - old )) of 10 queries went to $1 after $2 was taken"
    [ "$(asked "$2")" = $((new + 10)) ] || it_fail "$(( $(asked "$2") - new )) of 10 queries reached $2"
    it_pass "rewritten $3 from $1 to $2${4:+ (after $4)}: followed"
}

# --- Rewritten while the host starts, between its reading and the watch's ---
# The file is a FIFO that gives the host "nameserver 127.0.0.5" once the path already
# leads to a file naming 127.0.0.6.
mkfifo /etc/resolv.conf
host start 127.0.0.1:53
timeout 10 bash -c 'exec 3> /etc/resolv.conf
    echo "nameserver 127.0.0.6" > /etc/resolv.conf.new && mv /etc/resolv.conf.new /etc/resolv.conf
    echo "nameserver 127.0.0.5" >&3' || it_fail "the host did not read /etc/resolv.conf"
it_wait_for_dns 127.0.0.1
grep -q "Answering DNS on 127.0.0.1:53, system resolver 127.0.0.5" "$log" || it_fail "not started with 127.0.0.5"
switches 127.0.0.5 127.0.0.6 "while the host starts"
switches 127.0.0.6 127.0.0.7 "in place"
switches 127.0.0.7 127.0.0.5 "by rename"
switches 127.0.0.5 127.0.0.6 "in place" 127.0.0.1

printf '# no resolver here\nnameserver resolver.invalid\n' > /etc/resolv.conf
it_wait_for_log "$log" "names no usable nameserver; the system resolver stays 127.0.0.6"
echo "nameserver 127.0.0.1" > /etc/resolv.conf  # the proxy itself: still none usable
old=$(asked 127.0.0.6)
for _ in $(seq 10); do query; sleep 0.2; done
[ "$(asked 127.0.0.6)" = $((old + 10)) ] || it_fail "without a usable nameserver, the last one was not kept"
[ "$(grep -c "names no usable nameserver" "$log")" = 1 ] || it_fail "not said once: $(grep "usable" "$log")"
it_pass "a file without a usable nameserver, then naming only the proxy: the last one kept, said once"
stop_host

# --- At the start: the proxy's own address, as it is written and as the system reaches
# it (mapped into IPv6, the unspecified address), then a fallback ---
printf 'nameserver %s\n' 127.0.0.1 ::ffff:127.0.0.1 0.0.0.0 127.0.0.6 > /etc/resolv.conf
host fallback 127.0.0.1:53
it_wait_for_dns 127.0.0.1
grep -q "Answering DNS on 127.0.0.1:53, system resolver 127.0.0.6" "$log" || it_fail "127.0.0.6 not taken at the start"
old=$(asked 127.0.0.6)
query
[ "$(asked 127.0.0.6)" = $((old + 1)) ] || it_fail "the query did not reach 127.0.0.6"
it_pass "127.0.0.1 (the proxy, in three forms) then 127.0.0.6 at the start: 127.0.0.6 taken"
stop_host

# --- A wildcard listener on port 53: any address of the machine is the proxy ---
# The resolvers on 127.0.0.x:53 would keep the wildcard from binding; one on ::1 is
# beside an IPv4 wildcard, and 10.9.9.9 an interface's address.
for resolver in $echo_resolvers; do kill "$resolver" && wait "$resolver" 2>/dev/null || true; done
it_background python3 "$servers/echo_resolver.py" --address ::1 --log "$IT_DIR/echo-::1.log"
it_wait_for_dns ::1
ip address add 10.9.9.9/32 dev lo
# Given as --resolver, the machine's address is an error no restart mends.
status=0
timeout 10 "$velmora" --listen 0.0.0.0:53 --resolver 10.9.9.9 > "$IT_DIR/own.log" 2>&1 || status=$?
[ "$status" = 2 ] || it_fail "--resolver 10.9.9.9 on 0.0.0.0:53: exit status $status, 2 expected"
grep -q "the resolver 10.9.9.9 is this proxy's own address" "$IT_DIR/own.log" || it_fail "--resolver 10.9.9.9: no reason"
echo "nameserver 127.0.0.1" > /etc/resolv.conf
host wildcard 0.0.0.0:53
it_wait_for_log "$log" "No system resolver: /etc/resolv.conf names no nameserver but this proxy itself"
it_wait_for_log "$log" "Proxy started"
for _ in $(seq 5); do query; done
descriptors=$(ls /proc/"$pid"/fd | wc -l)
[ "$descriptors" -lt 100 ] || it_fail "a loop through the proxy itself: $descriptors descriptors"
grep -q "already waiting" "$log" && it_fail "a loop through the proxy itself: $(grep "already waiting" "$log")"
it_pass "0.0.0.0:53 with resolv.conf naming 127.0.0.1: runs, says what is missing, loops nothing"
printf 'nameserver %s\n' 10.9.9.9 0.0.0.0 127.0.0.53 ::1 > /etc/resolv.conf
it_wait_for_log "$log" "System resolver now ::1, was none"
for _ in $(seq 50); do
    query
    [ "$(asked ::1)" -gt 0 ] && break
    sleep 0.1
done
[ "$(asked ::1)" -gt 0 ] || it_fail "no query reached ::1"
[ "$(grep -c "No system resolver" "$log")" = 1 ] || it_fail "not said once: $(grep "No system resolver" "$log")"
it_pass "0.0.0.0:53: the machine's addresses passed over, ::1 taken once named"
stop_host

# --- The upstream beyond a veth link, at a scoped link-local address alone ---
# It lives in a network namespace of its own: unbound there knows the filtering service
# and the probe (which finds no safe network), and answers filtered.example.test
# (192.0.2.30) otherwise than the filtering service does (192.0.2.99). Nothing of it is reachable but over vm0.
it_start_unbound 127.0.0.2
it_make_certificate dns.brimvale.example
it_start_dnsdist 127.0.0.3 dns.brimvale.example 127.0.0.2:53 \
    "addAction(QNameRule('filtered.example.test.'), SpoofAction('192.0.2.99'))"
echo 500 > "$IT_DIR/unsafe-status"
echo '{"serverAddress": "dns.brimvale.example", "userName": "alice", "deviceId": "dev-1", "region": "syd-1",
       "macAddress": "aa:bb:cc:dd:ee:ff", "deviceName": "it", "bypassDomains": ""}' > "$IT_DIR/filtering.json"
it_background python3 "$servers/probe_server.py" --address 127.0.0.14 --port 80 \
    --status-file "$IT_DIR/unsafe-status" --log "$IT_DIR/unsafe-probe.log"
it_wait_for_tcp 127.0.0.14 80
it_background unshare -n sleep 600
upstream_ns=$!
sleep 0.2
upstream() { nsenter -t "$upstream_ns" -n "$@"; }
# The link to the upstream, made (again, as a USB adapter plugged back is: another index).
make_link() {
    ip link add vm0 type veth peer name vm1
    ip link set vm1 netns "$upstream_ns"
    ip link set vm0 addrgenmode none
    ip address add fe80::1/64 dev vm0 nodad
    ip link set vm0 up
    upstream ip link set vm1 addrgenmode none
    upstream ip address add fe80::53/64 dev vm1 nodad
    upstream ip link set vm1 up
}
upstream ip link set lo up
make_link
# The upstream's unbound, on [::]:53 or, when a dnsdist stands before it, 127.0.0.1:5353;
# the filtering service's address kept for TTL seconds (300 unless given).
#   start_upstream_unbound INTERFACE [TTL [RECORD...]]
start_upstream_unbound() {
    local interface=$1 ttl=${2:-300}
    shift; shift || true
    it_unbound_config "$interface" "dns.brimvale.example. $ttl IN A 127.0.0.3" \
        "probe.brimvale.example. 300 IN A 127.0.0.14" "$@" > "$IT_DIR/upstream-unbound.conf"
    nsenter -t "$upstream_ns" -n unbound -d -c "$IT_DIR/upstream-unbound.conf" > "$IT_DIR/upstream-unbound.log" 2>&1 &
    upstream_unbound=$!
    IT_PIDS="$IT_PIDS $upstream_unbound"
}
# Waits up to 5 s for the upstream to answer over the link.
upstream_answers() {
    for _ in $(seq 50); do
        kdig @fe80::53%vm0 filtered.example.test +timeout=1 +retry=0 2>/dev/null | grep -q 192.0.2.30 && return
        sleep 0.1
    done
    it_fail "the upstream does not answer at fe80::53%vm0"
}
start_upstream_unbound ::0
upstream_answers
# Starts the host with RESOLVER (empty: it follows the file) and the configuration
# CONFIG (filtering.json unless given), and waits for a filtered answer, every query a
# flow of the test's own: it must come within LIMIT ms of the start (3000 unless given).
# The time it came in $first, the queries sent in $sent.
#   start_filtered WHAT [RESOLVER [LIMIT [CONFIG]]]
start_filtered() {
    log=$IT_DIR/velmora-upstream-$(date +%s%N).log
    start=$(date +%s%N)
    env -u BRIMVALE_RESOLVE BRIMVALE_CA_BUNDLE="$IT_DIR/dns.brimvale.example.pem" BRIMVALE_LOG_LEVEL=debug \
        "$velmora" --listen 127.0.0.1:53 ${2:+--resolver "$2"} --config "${4:-$IT_DIR/filtering.json}" > "$log" 2>&1 &
    pid=$!
    IT_PIDS="$IT_PIDS $pid"
    it_wait_for_log "$log" "Answering DNS on"
    sent=0
    first_filtered 6000 || it_fail "$1: no filtered answer in 6 s: $(grep -i -E 'cannot|error' "$log" | tail -n 3)"
    [ "$first" -le "${3:-3000}" ] || it_fail "$1: the first filtered answer $first ms after the start, ${3:-3000} at most"
}
# Asks for a filtered answer every 0.1 s for up to LIMIT ms after $start; the ms after
# $start when it came in $first, or a failed status. Counts the queries in $sent.
#   first_filtered LIMIT
first_filtered() {
    first=""
    while [ $(( ($(date +%s%N) - start) / 1000000 )) -lt "$1" ]; do
        sent=$((sent + 1))
        if [ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ]; then
            first=$(( ($(date +%s%N) - start) / 1000000 )); return 0
        fi
        sleep 0.1
    done
    return 1
}
# The host started with RESOLVER must answer a filtered query within LIMIT ms, then ten
# more, and look up nothing through its own listener.
#   filtered_soon WHAT [RESOLVER [LIMIT]]
filtered_soon() {
    start_filtered "$@"
    for _ in $(seq 10); do
        sent=$((sent + 1))
        [ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "$1: a query lost after the first"
    done
    flows=$(grep -c "Handling new flow" "$log" || true)
    [ "$flows" -le "$sent" ] || it_fail "$1: $((flows - sent)) look-ups of the host's own went through its listener"
    stop_host
    it_pass "$1: first filtered answer after $first ms, ten more, no look-up through the proxy"
}
printf 'nameserver 127.0.0.1\nnameserver fe80::53%%vm0\n' > /etc/resolv.conf
filtered_soon "resolv.conf naming the proxy, then fe80::53%vm0"
echo "nameserver 127.0.0.1" > /etc/resolv.conf
filtered_soon "--resolver fe80::53%vm0" fe80::53%vm0
# The same upstream behind a dnsdist that drops every AAAA query.
kill "$upstream_unbound"; wait "$upstream_unbound" 2>/dev/null || true
while upstream ss -uln | grep -q ':53 '; do sleep 0.1; done
start_upstream_unbound 127.0.0.1@5353
cat > "$IT_DIR/upstream-dnsdist.conf" <<CONF
setSecurityPollSuffix('')
setLocal('[::]:53')
newServer({address='127.0.0.1:5353', healthCheckMode='up'})
addAction(QTypeRule(DNSQType.AAAA), DropAction())
CONF
nsenter -t "$upstream_ns" -n dnsdist --supervised --disable-syslog -C "$IT_DIR/upstream-dnsdist.conf" > "$IT_DIR/upstream-dnsdist.log" 2>&1 &
IT_PIDS="$IT_PIDS $!"
upstream_answers
kdig @fe80::53%vm0 dns.brimvale.example AAAA +timeout=1 +retry=0 2>&1 | grep -q "status:" &&
    it_fail "the upstream answers AAAA queries"
# Its look-ups wait for no AAAA answer: far less than the look-up's own time-out (1.5 s).
filtered_soon "an upstream that drops AAAA queries" fe80::53%vm0 1000

# --- Networks that fail in part ---
# The upstream's unbound behind a dnsdist that may hold back A answers, the filtering
# service's addresses (an IPv6 one too) kept a second, so that each new connection looks
# them up; bypass.example.test passes through.
for daemon in $(pgrep -f "upstream-(dnsdist|unbound).conf"); do kill "$daemon"; done
while upstream ss -uln | grep -q ':53 '; do sleep 0.1; done
start_upstream_unbound 127.0.0.1@5353 1 "dns.brimvale.example. 1 IN AAAA 2001:db8:bad::3"
# The upstream's dnsdist, started again, answering A queries DELAY ms late.
#   start_upstream_dnsdist DELAY
start_upstream_dnsdist() {
    for daemon in $(pgrep -f "upstream-dnsdist.conf"); do kill "$daemon"; done
    while upstream ss -uln | grep -q ':53 '; do sleep 0.1; done
    printf '%s\n' "setSecurityPollSuffix('')" "setLocal('[::]:53')" \
        "newServer({address='127.0.0.1:5353', healthCheckMode='up'})" \
        "addAction(QTypeRule(DNSQType.A), DelayAction($1))" > "$IT_DIR/upstream-dnsdist.conf"
    nsenter -t "$upstream_ns" -n dnsdist --supervised --disable-syslog -C "$IT_DIR/upstream-dnsdist.conf" \
        > "$IT_DIR/upstream-dnsdist.log" 2>&1 &
    IT_PIDS="$IT_PIDS $!"
    upstream_answers
}
start_upstream_dnsdist 0
# The filtering service cut (restarted): refused until it listens again.
restart_dnsdist() {
    kill "$(pgrep -f "dnsdist.*$IT_DIR/dnsdist.conf")"
    while ss -tln | grep -q '127.0.0.3:443 '; do sleep 0.05; done
    it_background dnsdist --supervised --disable-syslog -C "$IT_DIR/dnsdist.conf" > "$IT_DIR/dnsdist.log" 2>&1
    it_wait_for_tcp 127.0.0.3 443
}
echo '{"serverAddress": "dns.brimvale.example", "userName": "alice", "deviceId": "dev-1", "region": "syd-1",
       "macAddress": "aa:bb:cc:dd:ee:ff", "deviceName": "it", "bypassDomains": "bypass.example.test"}' > "$IT_DIR/bypass.json"
# Asks for bypass.example.test every 0.2 s for up to SECONDS; fails unless it is answered.
#   bypass_answered_within SECONDS WHAT
bypass_answered_within() {
    for _ in $(seq $(( $1 * 5 ))); do
        [ "$(it_query @127.0.0.1 bypass.example.test A)" = 192.0.2.20 ] && return
        sleep 0.2
    done
    it_fail "$2: bypass.example.test not answered in $1 s: $(grep -i -E 'error|resolver' "$log" | tail -n 3)"
}

# A nameserver that never answers before the one that does: the host's look-ups and its
# passthrough road both pass it over.
it_background python3 "$servers/echo_resolver.py" --address 127.0.0.16 --delay 60 --log "$IT_DIR/dead.log"
timeout 5 bash -c "until ss -uln | grep -q '127.0.0.16:53 '; do sleep 0.1; done" || it_fail "no silent resolver"
printf 'nameserver 127.0.0.1\nnameserver 127.0.0.16\nnameserver fe80::53%%vm0\n' > /etc/resolv.conf
start_filtered "a dead nameserver first" "" 5000 "$IT_DIR/bypass.json"
bypass_answered_within 8 "a dead nameserver first"
it_wait_for_log "$log" "System resolver now fe80::53%vm0, was 127.0.0.16, which answered none"
for _ in $(seq 5); do
    [ "$(it_query @127.0.0.1 bypass.example.test A)" = 192.0.2.20 ] || it_fail "a bypass query lost after the dead nameserver was passed over"
done
stop_host
it_pass "a dead nameserver first: first filtered answer after $first ms, bypass names answered once it was passed over"

# The link made again while the host runs, the upstream reached at its scoped address
# alone: the connection cut while the link is gone, the missing interface said, and
# answers back within seconds of the new link, whose index differs.
echo "nameserver 127.0.0.1" > /etc/resolv.conf
start_filtered "the link made again" fe80::53%vm0 3000 "$IT_DIR/bypass.json"
link_index() { ip -o link show vm0 | cut -d: -f1; }
old_index=$(link_index)
ip link del vm0
restart_dnsdist
sleep 1.5  # the addresses kept for a second have gone
it_query @127.0.0.1 filtered.example.test A > /dev/null
it_wait_for_log "$log" "its interface vm0 is missing"
make_link
start=$(date +%s%N)
[ "$(link_index)" != "$old_index" ] || it_fail "the link made again kept its index"
first_filtered 10000 || it_fail "the link made again: no filtered answer within 10 s of it: $(grep -i error "$log" | tail -n 3)"
bypass_answered_within 5 "the link made again"
stop_host
it_pass "the link made again (index $old_index, then $(link_index)): the missing interface said, filtered $first ms after"

# A dual-stack network whose IPv6 route leads nowhere (the upstream drops what is not
# its own), the A answer 20 ms after the AAAA: the first filtered answer within 1.5 s,
# and again soon after the service is cut and refuses while it restarts.
ip address add 2001:db8:1::1/64 dev vm0 nodad
ip route add 2001:db8:bad::/64 via fe80::53 dev vm0
start_upstream_dnsdist 20
start_filtered "an IPv6 route that leads nowhere" fe80::53%vm0 1500
before=$first cut=$(date +%s%N)
restart_dnsdist
start=$(date +%s%N)
first_filtered 2000 || it_fail "an IPv6 route that leads nowhere: no answer within 2 s of the service's restart"
stop_host
it_pass "an IPv6 route that leads nowhere: first filtered answer after $before ms, again $first ms after the service"\
" restarted ($(( (start - cut) / 1000000 )) ms to restart it)"

# An IPv4-only network, the IPv6 address answered 120 ms before the IPv4 one: no
# failure to reach the service is said.
ip route del 2001:db8:bad::/64
start_upstream_dnsdist 120
start_filtered "IPv4 only, the IPv6 address answered first" fe80::53%vm0 1500
grep -q "Cannot reach" "$log" && it_fail "IPv4 only, the IPv6 address answered first: $(grep "Cannot reach" "$log" | head -n 1)"
stop_host
it_pass "IPv4 only, the IPv6 address answered first: filtered after $first ms, no failure said"

# A seeded sequence of those faults while queries come (BRIMVALE_RESOLVER_SEED=N replays
# one): the link made again, the service restarted, the dead nameserver first or last,
# that nameserver gone (nothing listening) or back and silent, the IPv6 route leading
# nowhere or gone. After each step a filtered and a bypass answer within 10 s.
seed=${BRIMVALE_RESOLVER_SEED:-$RANDOM}
echo "resolver sequence seed $seed (BRIMVALE_RESOLVER_SEED=$seed replays it)"
RANDOM=$seed
dead_first() { printf 'nameserver 127.0.0.1\nnameserver 127.0.0.16\nnameserver fe80::53%%vm0\n' > /etc/resolv.conf; }
dead_last() { printf 'nameserver fe80::53%%vm0\nnameserver 127.0.0.16\n' > /etc/resolv.conf; }
silent() { it_background python3 "$servers/echo_resolver.py" --address 127.0.0.16 --delay 60 --log "$IT_DIR/dead.log"; }
v6_nowhere() { ip address replace 2001:db8:1::1/64 dev vm0 nodad; ip route replace 2001:db8:bad::/64 via fe80::53 dev vm0; }
start_upstream_dnsdist 20
dead_first
v6_nowhere
start_filtered "sequence $seed" "" 5000 "$IT_DIR/bypass.json"
(while kill -0 "$pid" 2>/dev/null; do kdig @127.0.0.1 www.example.test +timeout=1 +retry=0 > /dev/null 2>&1; sleep 0.05; done) &
IT_PIDS="$IT_PIDS $!"
steps=""
for _ in $(seq 6); do
    case $((RANDOM % 5)) in
    0) step="link made again"; ip link del vm0; sleep 0.$((RANDOM % 10)); make_link; v6_nowhere ;;
    1) step="service restarted"; restart_dnsdist ;;
    2) if [ $((RANDOM % 2)) = 0 ]; then step="dead nameserver first"; dead_first; else step="dead nameserver last"; dead_last; fi ;;
    3) if pgrep -f "address 127.0.0.16" > /dev/null; then step="nothing listening at 127.0.0.16"; pkill -f "address 127.0.0.16"
       else step="127.0.0.16 silent again"; silent; fi ;;
    4) if ip -6 route show 2001:db8:bad::/64 | grep -q via; then step="IPv6 route gone"; ip route del 2001:db8:bad::/64
       else step="IPv6 route leading nowhere"; ip route add 2001:db8:bad::/64 via fe80::53 dev vm0; fi ;;
    esac
    steps="$steps, $step"
    start=$(date +%s%N)
    first_filtered 10000 || it_fail "sequence $seed after$steps: no filtered answer in 10 s: $(grep -i error "$log" | tail -n 3)"
    bypass_answered_within 10 "sequence $seed after$steps"
done
stop_host
it_pass "sequence $seed: filtered and bypass answers within 10 s after each of${steps#,}"
