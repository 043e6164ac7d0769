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
good_options='VELMORA_OPTIONS="--resolver 127.0.0.2 --resolve dns.brimvale.example:443:127.0.0.3 --resolve probe.brimvale.example:80:127.0.0.4 --cacert /etc/velmora/ca.pem"'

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

# --- Installed as the README says: the group, the world a filtered device reaches ---
systemd-sysusers
getent group brimvale > /dev/null || it_fail "systemd-sysusers made no group brimvale"
it_start_filtered_world
unset BRIMVALE_STATE_DIR BRIMVALE_RESOLVE BRIMVALE_CA_BUNDLE BRIMVALE_SYSTEM_SOCKET
mkdir -p /etc/velmora
cp "$IT_DIR/dns.brimvale.example.pem" /etc/velmora/ca.pem
for unit in velmora.service velmora@127.0.0.53.service; do
    exposure=$(systemd-analyze security "$unit" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    awk "BEGIN { exit !(\"$exposure\" != \"\" && $exposure <= 1.6) }" || it_fail "exposure of $unit: '$exposure'"
    it_pass "exposure of $unit: $exposure"
done

# --- An admin's mistakes: said at error priority, DNS not taken down, mended by a restart ---
# No /etc/default/velmora, and resolv.conf names only the proxy: it runs all the same.
mark=$(date +%s.%N)
systemctl enable --now velmora.socket 2> /dev/null
kdig @127.0.0.1 www.example.test +timeout=2 +retry=0 > /dev/null 2>&1 || true
wait_for_journal "$mark" "No system resolver" -u velmora.service -p err
systemctl is-active --quiet velmora.service || it_fail "the service stopped for want of a resolver"
[ "$(journal_since "$mark" -u velmora.service -p err | grep -c "No system resolver")" = 1 ] ||
    it_fail "the missing resolver said more than once"
it_pass "no resolver: the service runs and says so once, at error priority"

echo 'VELMORA_OPTIONS="--resolver 127.0.0.2 --config /etc/velmora/missing.json"' > /etc/default/velmora
mark=$(date +%s.%N)
systemctl restart velmora.service 2> /dev/null || true
for _ in $(seq 60); do  # a machine's queries for 12 s, each of which may start the service
    kdig @127.0.0.1 www.example.test +timeout=1 +retry=0 > /dev/null 2>&1 &
    sleep 0.2
done
wait_for_journal "$mark" "missing.json" -u velmora.service -p err
systemctl status velmora.service 2>&1 | grep -q "missing.json" || it_fail "systemctl status does not say why"
systemctl is-active --quiet velmora.socket || it_fail "velmora.socket: $(systemctl is-active velmora.socket)"
starts=$(journal_since "$mark" -u velmora.service | grep -c "Starting velmora.service" || true)
[ "$starts" -le 4 ] || it_fail "$starts starts in 12 s"
echo "$good_options" > /etc/default/velmora
systemctl restart velmora.service
[ "$(it_query @127.0.0.1 www.example.test A)" = 192.0.2.10 ] || it_fail "no DNS after the mistake was mended"
it_pass "a start error at error priority, $starts starts in 12 s of queries, the socket kept, DNS back on restart"

# --- The app: an allowed person turns filtering on, a refused one is told so ---
useradd -m -G brimvale alice
useradd -m bob
mark=$(date +%s.%N)
app_as alice "Saved preferences"
wait_for_journal "$mark" "Proxy started" -u velmora.service
saved=$(journal_since "$mark" _UID="$(id -u alice)" -o short-unix | awk '/Saved preferences/ { print $1; exit }')
started=$(journal_since "$mark" -u velmora.service -o short-unix | awk '/Proxy started/ { print $1; exit }')
awk "BEGIN { exit !($started - $saved <= 1) }" || it_fail "the service followed the save after $(awk "BEGIN { print $started - $saved }") s"
[ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "not filtered after the app's save"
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
it_pass "the app: an allowed person's save followed within a second, a refused person's changed nothing (also through a socket open to all)"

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
