#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so that
# nothing it sends can leave this machine: under a user namespace of its own, or with
# --real-root as the machine's root, for a test that runs a process as another user
# (exit status 77, a skipped test, where the tests do not run as root).
#   netns-run.sh [--real-root] COMMAND [ARGS...]
if [ "$1" = --real-root ]; then
    shift
    if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
        echo "skipped: needs to run as root" >&2
        exit 77
    fi
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
