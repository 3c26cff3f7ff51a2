#!/usr/bin/env bash
# The start-up cost of `appwarden inspect codex-app` for an installed bundle that does
# not run, against the floor (a static C program that writes one line) and the scan
# floor (the least an inspection must do, statically linked, as appwarden is): wall
# time in alternating rounds (medians, and the ratio to the scan floor), then the instructions
# each executes under callgrind, a dynamic loader's share included where there is one.
# The bundle lives in a temporary HOME. BASELINE=path adds another build of appwarden
# (say, of an earlier commit) to both.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
rounds=${ROUNDS:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
# shellcheck source=bench/appwarden/bundles.sh
source "$(dirname "$(realpath "$0")")/bundles.sh"
bundle=$(make_installed_codex)

names=(floor scan appwarden)
commands=("$bin/appwarden_floor" "$bin/appwarden_scan_floor $bundle"
  "$bin/appwarden inspect codex-app")
if [[ -n ${BASELINE:-} ]]; then
  names+=(baseline)
  commands+=("$(realpath "$BASELINE") inspect codex-app")
fi

# Every program is read back from disk alike (bench/evict_from_page_cache.c).
programs=("$bin/appwarden_floor" "$bin/appwarden_scan_floor" "$bin/appwarden")
[[ -n ${BASELINE:-} ]] && programs+=("$(realpath "$BASELINE")")
"$bin/bench_evict_from_page_cache" "${programs[@]}"
# The machine is shared: the runner starts each command once per round, each round
# beginning with the next command, so that load that comes and goes falls on every
# command alike, and takes each command's median over the rounds.
specs=()
for i in "${!names[@]}"; do specs+=("${names[i]}=${commands[i]}"); done
"$bin/appwarden_bench_runner" alternate "$rounds" "${specs[@]}" >"$work/medians.txt"
echo "wall time, median of $rounds alternating rounds (microseconds)"
awk '{ m[$1] = $2; order[NR] = $1 }
  END { for (i = 1; i in order; i++)
          printf "  %-10s %8.1f  (%.2f x scan floor)\n", order[i], m[order[i]], m[order[i]] / m["scan"] }' \
  "$work/medians.txt"

echo "instructions under callgrind (thousands)"
for i in "${!names[@]}"; do
  # shellcheck disable=SC2086  # the command is split into its words on purpose
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.${names[i]}" \
    ${commands[i]} >/dev/null 2>&1
  awk -v name="${names[i]}" '/^summary:/ { printf "  %-10s %8.1f\n", name, $2 / 1000 }' \
    "$work/callgrind.${names[i]}"
done
if [[ -n ${KEEP_PROFILE:-} ]]; then cp "$work/callgrind.appwarden" "$KEEP_PROFILE"; fi
