#!/bin/bash
# The installed product under a real systemd: boots systemd as PID 1 in a container on
# this machine (the machine's /usr, read-only; a private network with only loopback; a
# volatile root; a copy of /etc without the machine's own enabled units; the build
# installed as /usr/local, as the README says) and runs systemd_checks.sh in it, then
# powers it off. Nothing of the machine's own state is touched.
#   systemd_test.sh PATH_TO_VELMORA   (inside netns-run.sh --real-root)
. "$(dirname "$0")/lib.sh"
tests=$(cd "$(dirname "$0")" && pwd)
command -v systemd-nspawn > /dev/null || it_fail "no systemd-nspawn (package systemd-container)"

it_install /usr/local "$IT_DIR/root"
cp -a /etc "$IT_DIR/etc"
find "$IT_DIR/etc/systemd/system" -mindepth 1 -delete
# The machine's DNS is the proxy, as the README has it.
rm -f "$IT_DIR/etc/resolv.conf"
echo "nameserver 127.0.0.1" > "$IT_DIR/etc/resolv.conf"

# nspawn wants a /run of its own that is not on disk, in a mount namespace of its own.
unshare --mount --propagation private sh -c 'mount --make-rprivate / && mount -t tmpfs tmpfs /run && exec "$@"' boot \
    systemd-nspawn --directory=/ --volatile=yes --private-network --boot --register=no --keep-unit --quiet \
    --bind="$IT_DIR/etc:/etc" --bind-ro="$IT_DIR/root/usr/local:/usr/local" --bind-ro="$tests:$tests" \
    > "$IT_DIR/boot.log" 2>&1 < /dev/null &
nspawn=$!
IT_PIDS="$IT_PIDS $nspawn"  # told to stop, it powers the container off

init=""
for _ in $(seq 100); do
    init=$(pgrep -P "$nspawn" -x systemd || true)
    [ -n "$init" ] && break
    sleep 0.1
done
[ -n "$init" ] || it_fail "the container did not boot"
inside() { nsenter -t "$init" -m -u -i -n -p env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
for _ in $(seq 100); do
    state=$(inside systemctl is-system-running 2> /dev/null || true)
    case "$state" in running | degraded) break ;; esac
    sleep 0.1
done
case "$state" in running | degraded) ;; *) it_fail "the container's systemd is $state" ;; esac
it_pass "systemd booted in a container: $state"

inside bash "$tests/systemd_checks.sh" "${BRIMVALE_SYSTEMD_SEED:-$RANDOM}" || it_fail "the checks under systemd"
