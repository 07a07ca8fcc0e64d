#!/usr/bin/env bash
# Runs a fuzz target for a bounded time over a seed corpus that the seed program writes,
# all in a scratch directory that is removed afterwards. A crashing input is printed.
set -uo pipefail
fuzzer=$1
seeds=$2
seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/seeds"
"$seeds" "$work/seeds" || exit 1
# The per-input limit catches hangs; it leaves room for slow sanitizer runs on a loaded machine.
"$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
status=$?
for artifact in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
    [ -e "$artifact" ] || continue
    echo "input of $(basename "$artifact"):"
    od -An -tx1 -v "$artifact"
done
exit $status
