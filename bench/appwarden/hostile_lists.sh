#!/usr/bin/env bash
# `appwarden inspect codex-app` with each hostile property list as Codex's Info.plist
# (the lists of appwarden/testing/hostile_property_lists.cc, written out by
# appwarden_property_list_cost --write), in a temporary HOME: the answer, the median
# wall time and CPU time (user and system) of RUNS runs, and the peak memory. An
# inspection reads the chosen bundle's list twice: in the lookup by identifier, and
# once more as the bundle is opened, which keeps it. BASELINE=path adds another
# build of appwarden (say, of an earlier commit) side by side; a run of more than a
# second is not repeated, and one of more than TIME_LIMIT seconds (120) is cut off.
# The reader's own time for each list is in appwarden_property_list_cost's table.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
runs=${RUNS:-5}
limit=${TIME_LIMIT:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
bundle=$HOME/Applications/Codex.app
mkdir -p "$bundle/Contents/MacOS" "$work/lists"
head -c 1024 /dev/zero >"$bundle/Contents/MacOS/Codex"
chmod +x "$bundle/Contents/MacOS/Codex"
"$bin/appwarden_property_list_cost" --write "$work/lists"

builds=("$bin/appwarden")
[[ -n ${BASELINE:-} ]] && builds+=("$(realpath "$BASELINE")")

# measure BUILD: "answer wall_ms cpu_ms peak_MiB" for the list in place.
measure() {
  local build=$1 out status=0 start end wall answer cpu peak
  start=$EPOCHREALTIME
  out=$(timeout "$limit" "$build" inspect codex-app 2>/dev/null) || status=$?
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  case $status in
    0) answer=$([[ $out == *'"installed":true'* ]] && echo read || echo refused) ;;
    124) echo "timeout >${limit}000 - -"; return ;;
    *) answer=$( ((status > 128)) && echo "signal-$((status - 128))" || echo "status-$status") ;;
  esac
  cpu=-
  if awk -v w="$wall" 'BEGIN { exit !(w < 1000) }'; then
    hyperfine -N -i --style none --warmup 1 --runs "$runs" \
      --export-json "$work/run.json" "$build inspect codex-app" >/dev/null 2>&1
    wall=$(jq -r '.results[0].times | sort | .[length / 2 | floor] * 1000 | . * 10 | round / 10' "$work/run.json")
    cpu=$(jq -r '.results[0] | (.user + .system) * 1000 | . * 10 | round / 10' "$work/run.json")
  fi
  peak=$("$bin/appwarden_bench_runner" maxrss timeout "$limit" "$build" inspect codex-app |
    awk '{ printf "%.1f", $1 / 1024 }')
  echo "$answer $wall $cpu $peak"
}

printf '%-50s %8s' "list" "KiB"
for build in "${builds[@]}"; do
  [[ $build == "${builds[0]}" ]] && label=appwarden || label=baseline
  printf ' | %-10s %9s %8s %8s' "$label" "wall ms" "CPU ms" "MiB"
done
echo
for list in "$work"/lists/*; do
  cp "$list" "$bundle/Contents/Info.plist"
  printf '%-50s %8d' "$(basename "$list")" "$(($(stat -c %s "$list") / 1024))"
  for build in "${builds[@]}"; do
    read -r answer wall cpu peak < <(measure "$build")
    printf ' | %-10s %9s %8s %8s' "$answer" "$wall" "$cpu" "$peak"
  done
  echo
done
