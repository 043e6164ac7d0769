#!/bin/bash
# Started without --resolver, the extension's host process follows /etc/resolv.conf:
# rewritten in place or replaced by a rename, the new nameserver takes the passthrough
# road's queries within 5 s, and the old one none after that; a file left without a
# usable nameserver keeps the last one, and the host says so once. /etc is this test's
# own: an overlay in a mount namespace of its own, so the machine's file is never touched.
#   resolver_file_test.sh PATH_TO_VELMORA   (inside netns-run.sh)
if [ -z "${RESOLVER_FILE_TEST_MOUNTS:-}" ]; then RESOLVER_FILE_TEST_MOUNTS=1 exec unshare -m bash "$0" "$@"; fi
. "$(dirname "$0")/lib.sh"
velmora=$1
servers=$(dirname "$0")/servers

mkdir "$IT_DIR/etc" "$IT_DIR/etc-work"
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$IT_DIR/etc,workdir=$IT_DIR/etc-work" /etc ||
    it_fail "cannot lay an overlay over /etc"
rm -f /etc/resolv.conf  # may be a symlink out of the overlay
echo "nameserver 127.0.0.5" > /etc/resolv.conf

for address in 127.0.0.5 127.0.0.6 127.0.0.7; do
    it_background python3 "$servers/echo_resolver.py" --address $address --log "$IT_DIR/echo-$address.log"
    it_wait_for_dns $address
done
echo 200 > "$IT_DIR/probe-status"  # a safe network: every query passes through
it_background python3 "$servers/probe_server.py" --address 127.0.0.4 --port 80 \
    --status-file "$IT_DIR/probe-status" --log "$IT_DIR/probe-requests.log"
it_wait_for_tcp 127.0.0.4 80
echo '{"serverAddress": "dns.brimvale.example", "userName": "alice", "deviceId": "dev-1", "region": "syd-1"}' \
    > "$IT_DIR/config.json"
export BRIMVALE_STATE_DIR="$IT_DIR/state" BRIMVALE_RESOLVE="probe.brimvale.example:80:127.0.0.4"
log=$IT_DIR/velmora.log
"$velmora" --listen 127.0.0.1:53 --config "$IT_DIR/config.json" > "$log" 2>&1 &
IT_PIDS="$IT_PIDS $!"
it_wait_for_dns 127.0.0.1
it_wait_for_log "$log" "Proxy started"

asked() { grep -c datagram "$IT_DIR/echo-$1.log" || true; }
query() { kdig @127.0.0.1 load.example.test +timeout=1 +retry=0 > /dev/null 2>&1 || true; }

# OLD NEW HOW: the file is made to name NEW, in place or by a rename; within 5 s a query
# reaches NEW, and once the host says so, ten queries reach NEW and none OLD.
switches() {
    if [ "$3" = "in place" ]; then
        printf '# rewritten\nnameserver %s\n' "$2" > /etc/resolv.conf
    else
        printf 'nameserver %s\n' "$2" > /etc/resolv.conf.new && mv /etc/resolv.conf.new /etc/resolv.conf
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
    it_pass "rewritten $3 from $1 to $2: followed"
}
query
[ "$(asked 127.0.0.5)" -ge 1 ] || it_fail "the query did not go to the nameserver the file named at the start"
switches 127.0.0.5 127.0.0.6 "in place"
switches 127.0.0.6 127.0.0.7 "by rename"

printf '# no resolver here\nnameserver resolver.invalid\n' > /etc/resolv.conf
it_wait_for_log "$log" "names no usable nameserver; the system resolver stays 127.0.0.7"
old=$(asked 127.0.0.7)
for _ in $(seq 10); do query; sleep 0.2; done
[ "$(asked 127.0.0.7)" = $((old + 10)) ] || it_fail "without a usable nameserver, the last one was not kept"
[ "$(grep -c "names no usable nameserver" "$log")" = 1 ] || it_fail "not said once: $(grep "usable" "$log")"
it_pass "a file without a usable nameserver: the last one kept, said once"
