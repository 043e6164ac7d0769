# Helpers for integration tests. Source inside a network namespace (netns-run.sh):
#   . "$(dirname "$0")/lib.sh"
# Every server started here is stopped, and the work folder removed, on exit.

set -eu

IT_DIR=$(mktemp -d /tmp/brimvale-it-XXXXXX)
IT_PIDS=""
# Where the host serves apps the system's settings, and where the app asks for them.
export BRIMVALE_SYSTEM_SOCKET=$IT_DIR/system.socket

it_cleanup() {
    for pid in $IT_PIDS; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ "${IT_KEEP:-0}" = 1 ]; then echo "kept $IT_DIR" >&2; else rm -rf "$IT_DIR"; fi
}
trap it_cleanup EXIT

it_fail() {
    echo "FAIL: $*" >&2
    for log in "$IT_DIR"/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}

it_pass() { echo "ok: $*"; }

# Installs the build under test into PREFIX, below DESTDIR when given. One install at a
# time: each writes the build's install manifest and its staged units.
#   it_install PREFIX [DESTDIR]
it_install() {
    DESTDIR=${2:-} flock "$BRIMVALE_BUILD_DIR/install.lock" cmake --install "$BRIMVALE_BUILD_DIR" --prefix "$1" \
        > "$IT_DIR/install.log" 2>&1 || it_fail "cmake --install"
}

# Runs a command in the background and remembers it for cleanup.
it_background() {
    "$@" &
    IT_PIDS="$IT_PIDS $!"
}

# Waits until a DNS server at ADDRESS answers on UDP (any status), for up to 5 s.
it_wait_for_dns() {
    tries=0
    while ! kdig @"$1" -p "${2:-53}" ping.invalid +timeout=1 +retry=0 >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -ge 50 ] && it_fail "no DNS server on $1"
        sleep 0.1
    done
}

# Waits up to 10 s until the file LOG holds PATTERN at least COUNT times (default once).
#   it_wait_for_log LOG PATTERN [COUNT]
it_wait_for_log() {
    tries=0
    until [ "$(grep -c -- "$2" "$1")" -ge "${3:-1}" ]; do
        tries=$((tries + 1))
        [ $tries -ge 100 ] && it_fail "not logged in $1: $2"
        sleep 0.1
    done
}

# Waits until something listens on TCP ADDRESS:PORT, for up to 5 s.
it_wait_for_tcp() {
    tries=0
    while ! (exec 3<>/dev/tcp/"$1"/"$2") 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -ge 50 ] && it_fail "nothing listens on $1:$2"
        sleep 0.1
    done
}

# Starts unbound on ADDRESS:53 answering the zone example.test from local data:
# www A 192.0.2.10, bypass A 192.0.2.20, filtered A 192.0.2.30, second A 192.0.2.40,
# and any further local-data records given ("name. A address"). Every other name is
# refused, so nothing is ever looked up elsewhere.
#   it_start_unbound ADDRESS [RECORD...]
it_start_unbound() {
    it_unbound_config "$@" > "$IT_DIR/unbound.conf"
    it_background unbound -d -c "$IT_DIR/unbound.conf" > "$IT_DIR/unbound.log" 2>&1
    it_wait_for_dns "$1"
}

# The configuration it_start_unbound runs with, on standard output; ADDRESS may name
# another port (127.0.0.1@5353).
#   it_unbound_config ADDRESS [RECORD...]
it_unbound_config() {
    local address=$1 record extra=""
    shift
    for record in "$@"; do extra="$extra  local-data: \"$record\"
"; done
    cat <<CONF
server:
  interface: $address
  port: 53
  do-daemonize: no
  use-syslog: no
  logfile: ""
  username: ""
  chroot: ""
  directory: "$IT_DIR"
  pidfile: ""
  access-control: 127.0.0.0/8 allow
  access-control: fe80::/10 allow
  do-not-query-localhost: yes
  module-config: "iterator"
  local-zone: "example.test." static
  local-data: "www.example.test. 60 IN A 192.0.2.10"
  local-data: "bypass.example.test. 60 IN A 192.0.2.20"
  local-data: "filtered.example.test. 60 IN A 192.0.2.30"
  local-data: "second.example.test. 60 IN A 192.0.2.40"
${extra}  local-zone: "." refuse
remote-control:
  control-enable: no
CONF
}

# Makes a self-signed certificate for HOST: $IT_DIR/HOST.pem and $IT_DIR/HOST.key.
it_make_certificate() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$IT_DIR/$1.key" -out "$IT_DIR/$1.pem" -days 2 -subj "/CN=$1" \
        -addext "subjectAltName=DNS:$1" > "$IT_DIR/openssl.log" 2>&1 || it_fail "openssl"
}

# Starts dnsdist with a DNS-over-HTTPS listener at ADDRESS:443, path /dns-query,
# certificate of HOST, forwarding to BACKEND (address:port). Further arguments are
# Lua lines appended to its configuration (rules, response headers).
it_start_dnsdist() {
    address=$1 host=$2 backend=$3
    shift 3
    {
        echo "setSecurityPollSuffix('')"
        echo "setLocal('$address:5300')"
        echo "newServer({address='$backend', healthCheckMode='up'})"
        for line in "$@"; do echo "$line"; done
    } > "$IT_DIR/dnsdist.conf"
    if ! grep -q addDOHLocal "$IT_DIR/dnsdist.conf"; then
        echo "addDOHLocal('$address:443', '$IT_DIR/$host.pem', '$IT_DIR/$host.key', '/dns-query')" >> "$IT_DIR/dnsdist.conf"
    fi
    it_background dnsdist --supervised --disable-syslog -C "$IT_DIR/dnsdist.conf" > "$IT_DIR/dnsdist.log" 2>&1
    it_wait_for_tcp "$address" 443
}

# A device's filtered world: unbound as its resolver at 127.0.0.2 (with the RECORDs
# given), dnsdist as the filtering service at 127.0.0.3 (filtered.example.test answered
# 192.0.2.99, the rest by unbound), a probe endpoint at 127.0.0.4 that finds no safe
# network (the status it answers in $IT_DIR/probe-status), and the host process's
# environment to reach them.
#   it_start_filtered_world [RECORD...]
it_start_filtered_world() {
    it_start_unbound 127.0.0.2 "$@"
    it_make_certificate dns.brimvale.example
    it_start_dnsdist 127.0.0.3 dns.brimvale.example 127.0.0.2:53 \
        "addAction(QNameRule('filtered.example.test.'), SpoofAction('192.0.2.99'))"
    echo 500 > "$IT_DIR/probe-status"
    it_background python3 "$(dirname "${BASH_SOURCE[0]}")/servers/probe_server.py" --address 127.0.0.4 --port 80 \
        --status-file "$IT_DIR/probe-status" --log "$IT_DIR/probe-requests.log"
    it_wait_for_tcp 127.0.0.4 80
    export BRIMVALE_STATE_DIR="$IT_DIR/state"
    export BRIMVALE_RESOLVE="dns.brimvale.example:443:127.0.0.3,probe.brimvale.example:80:127.0.0.4"
    export BRIMVALE_CA_BUNDLE="$IT_DIR/dns.brimvale.example.pem"
}

# Saves DNS proxy preferences in the state folder that enable the proxy with the
# filtering service of it_start_filtered_world, bypassing bypass.example.test.
it_save_enabled_preferences() {
    mkdir -p "$BRIMVALE_STATE_DIR/System"
    it_proxy_preferences deviceName it serverAddress dns.brimvale.example macAddress aa:bb:cc:dd:ee:ff \
        deviceId dev-1 userName alice region syd-1 bypassDomains bypass.example.test \
        > "$BRIMVALE_STATE_DIR/System/DNSProxy.plist"
}

# Checks that a host on 127.0.0.1:53 in it_start_filtered_world, with the preferences of
# it_save_enabled_preferences, answers on both roads: the HTTPS road
# (filtered.example.test, answered by dnsdist itself) within 10 s, once the probe has
# turned filtering on, and the passthrough road (bypass.example.test).
it_expect_both_roads() {
    for _ in $(seq 50); do
        [ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] && break
        sleep 0.2
    done
    [ "$(it_query @127.0.0.1 filtered.example.test A)" = 192.0.2.99 ] || it_fail "HTTPS road not taken"
    [ "$(it_query @127.0.0.1 bypass.example.test A)" = 192.0.2.20 ] || it_fail "passthrough road not taken"
}

# Waits up to 10 s for the process PID, started in the background, to end: its exit
# status in $status. Fails, naming WHAT, when it does not end.
#   it_wait_for_exit PID WHAT
it_wait_for_exit() {
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && it_fail "$2: still running"
    status=0
    wait "$1" || status=$?
}

# The answer section's first address, or the status when there is none.
it_query() {
    out=$(kdig "$@" +timeout=2 +retry=0 2>&1) || true
    address=$(printf '%s\n' "$out" | awk '$1 !~ /^;/ && $4 == "A" { print $5; exit }')
    if [ -n "$address" ]; then echo "$address"; else
        printf '%s\n' "$out" | sed -n 's/.*status: \([A-Z]*\).*/\1/p; s/.*\(failed to query\|connection reset\|reply is truncated\).*/\1/p' | head -n 1
    fi
}

# Saved DNS proxy preferences, enabled, naming the extension, on standard output; the
# arguments are the provider configuration's KEY VALUE pairs.
it_proxy_preferences() {
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0"><dict>' \
        '  <key>localizedDescription</key><string>DNS</string>' '  <key>enabled</key><true/>' \
        '  <key>providerBundleIdentifier</key><string>com.brimvale.ios-dns.ext</string>' \
        '  <key>providerConfiguration</key><dict>'
    while [ $# -ge 2 ]; do
        printf '    <key>%s</key><string>%s</string>\n' "$1" "$2"
        shift 2
    done
    printf '%s\n' '  </dict>' '</dict></plist>'
}
