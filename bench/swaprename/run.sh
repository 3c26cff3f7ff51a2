#!/usr/bin/env bash
# Whole-process time of `swaprename exchange a b`, side by side in one hyperfine run with
# `mv -T` and with the floor (one static renameat2 call). Prints medians and ratios.
set -euo pipefail
bin=${BIN_DIR:-build/bin}
runs=${RUNS:-500}
swaprename=$(realpath "$bin/swaprename")
floor=$(realpath "$bin/swaprename_floor")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch a b

# mv -T renames a onto b, so a is made again before every run of it (not timed).
hyperfine -N --style none --warmup 50 --runs "$runs" --export-csv "$work/times.csv" \
  -n floor "$floor a b" \
  -n swaprename "$swaprename exchange a b" \
  --prepare 'touch a b' -n 'mv -T' 'mv -T a b' >/dev/null 2>&1

awk -F, 'NR > 1 { median[$1] = $4 * 1e6 }
  END {
    printf "swaprename exchange, median of %s runs (microseconds)\n", runs
    printf "  %-12s %8.1f\n", "floor", median["floor"]
    printf "  %-12s %8.1f  (%.2f x floor)\n", "swaprename", median["swaprename"], median["swaprename"] / median["floor"]
    printf "  %-12s %8.1f  (%.2f x floor, swaprename is %.2f x faster)\n", "mv -T", median["mv -T"], median["mv -T"] / median["floor"], median["mv -T"] / median["swaprename"]
  }' runs="$runs" "$work/times.csv"
