#!/usr/bin/env bash
# appwarden's property-list benchmarks:
#   1. the reader's time for every shape of list up to the 1 MiB bound (flat
#      arrays and dictionaries, shared references, strings, data, nesting,
#      entity references; binary and XML) and for each hostile list, and the
#      slowest input;
#   2. `inspect` of a target that is installed nowhere, past BUNDLES bundles (300
#      by default) in $HOME/Applications whose Info.plists of 1 MiB name another
#      identifier (which a list that cannot hold the target's is passed over for)
#      or a helper's identifier, which holds the target's and must be read, XML and
#      binary, against the same inspection past none. BASELINE=path adds another
#      build of appwarden (say, of an earlier commit) side by side.
# Everything lives in a temporary HOME; /Applications is never touched.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
runs=${RUNS:-10}
bundles=${BUNDLES:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== property lists: the reader's time by shape and size (median of 5)"
"$bin/appwarden_property_list_cost"

# populate FORMAT IDENTIFIER: BUNDLES bundles in a fresh $HOME/Applications, each with
# the same list of just under 1 MiB naming IDENTIFIER.
populate() {
  rm -rf "${work:?}/home"
  mkdir -p "$work/home/Applications"
  "$bin/appwarden_property_list_cost" --write-info "$1" "$2" "$work/list"
  for ((i = 0; i < bundles; i++)); do
    local bundle
    bundle=$work/home/Applications/$(printf 'Other%03d' "$i").app
    mkdir -p "$bundle/Contents/MacOS"
    cp "$work/list" "$bundle/Contents/Info.plist"
  done
}
builds=("$bin/appwarden")
[[ -n ${BASELINE:-} ]] && builds+=("$(realpath "$BASELINE")")
# medians_ms: the median of RUNS runs of inspect, one column per build.
medians_ms() {
  local named=() k
  for k in "${!builds[@]}"; do named+=(-n "build$k" "${builds[k]} inspect codex-app"); done
  hyperfine -N -i --style none --warmup 1 --runs "$runs" --export-csv "$work/t.csv" \
    "${named[@]}" >/dev/null 2>&1
  awk -F, 'NR > 1 { printf " %10.1f", $4 * 1000 }' "$work/t.csv"
}
export HOME=$work/home
printf 'inspect past %d bundles with Info.plists of 1 MiB, median of %d runs (ms)\n' \
  "$bundles" "$runs"
printf '  %-40s %10s' "" appwarden
[[ -n ${BASELINE:-} ]] && printf ' %10s' baseline
echo
mkdir -p "$HOME/Applications"
printf '  %-40s%s\n' "none" "$(medians_ms)"
for format in xml binary; do
  for identifier in com.example.othr com.openai.codex.helper; do
    populate "$format" "$identifier"
    printf '  %-40s%s\n' "$format, naming $identifier" "$(medians_ms)"
  done
done
