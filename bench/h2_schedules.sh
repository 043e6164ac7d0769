#!/usr/bin/env bash
# The HTTP/2 client's schedule check at length: SCHEDULES seeded random schedules of the
# scripted server (the test command runs 240), from FIRST_SEED on, in the check's twelve
# blocks side by side, each in a network namespace of its own. Prints how many ran and
# every broken rule with the seed that replays it (BRIMVALE_H2_SEED=N with the test).
#
#   bench/h2_schedules.sh [BUILD_DIR] [SCHEDULES] [FIRST_SEED]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
schedules=${2:-2000}
first=${3:-100001}
program=$build/tests/platform/platform_netns_tests
[ -x "$program" ] || { echo "no $program; build first" >&2; exit 2; }

blocks=12
per_block=$(( (schedules + blocks - 1) / blocks ))
logs=$(mktemp -d /tmp/h2-schedules-XXXXXX)
trap 'rm -rf "$logs"' EXIT
start=$SECONDS
pids=()
for block in $(seq 0 $((blocks - 1))); do
    BRIMVALE_H2_SCHEDULES=$per_block BRIMVALE_H2_FIRST_SEED=$first \
        timeout 3600 "$root/tests/integration/netns-run.sh" "$program" \
        --gtest_filter="Blocks/Http2Schedules.KeepTheConnectionsRules/$block" > "$logs/$block.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
failed=$(cat "$logs"/*.log | grep -c "replay with BRIMVALE_H2_SEED" || true)
echo "schedules: $((per_block * blocks)) from seed $first, in $((SECONDS - start)) s; broke a rule: $failed"
cat "$logs"/*.log | grep -E "^  Actual: false \(seed|^  [a-z0-9]|^    \+" | sed 's/^  Actual: false (/  /' || true
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
