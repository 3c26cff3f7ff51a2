#!/usr/bin/env bash
# ptyhost against a minimal relay (the floor) and `script`, side by side in one run each:
# throughput of a raw child writing 256 MiB, keystroke round trips (against a direct
# pseudo-terminal, with the floor relay and `script` beside), a 3 MiB paste against
# the same bytes written straight to a pseudo-terminal, with ptyhost's peak memory (and
# its peak with a 2 MB line of nested arrays), start-up to the marker line (ptyhost static
# and dynamic, for /bin/true and for a shell that computes as it starts), and the time
# from the stop line to ptyhost's exit for a plain child, one with a background job and
# an interactive bash with a job.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
driver=$bin/ptyhost_bench_driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((256 << 20)) /dev/urandom > "$work/random"
echo "== ptyhost"
"$driver" throughput "$work/random" "${THROUGHPUT_RUNS:-3}" "$bin/ptyhost_floor" "$bin/ptyhost"
echo
"$driver" roundtrip "${ROUND_TRIPS:-10000}" "$bin/ptyhost_floor" "$bin/ptyhost"
echo
"$driver" paste "${PASTE_RUNS:-41}" "$bin/ptyhost"
echo
"$bin/bench_evict_from_page_cache" "$bin/ptyhost_floor" "$bin/ptyhost" "$bin/ptyhost_dynamic"
"$driver" startup "${STARTUP_RUNS:-300}" "$bin/ptyhost_floor" "$bin/ptyhost" "$bin/ptyhost_dynamic"
echo
"$driver" stop "${STOP_RUNS:-30}" "$bin/ptyhost"
