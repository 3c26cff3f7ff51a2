#!/usr/bin/env bash
# appwarden's property-list benchmarks:
#   1. the reader's time for every shape of list up to the 1 MiB bound (flat
#      arrays and dictionaries, shared references, strings, data, nesting,
#      entity references; binary and XML), and the slowest input, whose goal is
#      50 ms;
#   2. `inspect` of a target that is installed nowhere, past BUNDLES bundles
#      (300 by default) in $HOME/Applications whose Info.plists of 1 MiB name
#      other identifiers, XML and binary, against the same inspection past none.
# Everything lives in a temporary HOME; /Applications is never touched.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
runs=${RUNS:-10}
bundles=${BUNDLES:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== property lists: the reader's time by shape and size (median of 5)"
"$bin/appwarden_property_list_cost"

# be VALUE BYTES: VALUE as BYTES big-endian bytes, written as printf escapes.
be() {
  local value=$1 bytes=$2 out=""
  for ((i = bytes - 1; i >= 0; i--)); do
    out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 255)))
  done
  printf '%s' "$out"
}
text_bytes=1040000  # a list of just under 1 MiB
# xml_list ID: an XML list naming ID, with one long string.
xml_list() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
  printf '<key>CFBundleIdentifier</key><string>%s</string><key>k</key><string>' "$1"
  head -c "$text_bytes" /dev/zero | tr '\0' a
  printf '</string></dict></plist>\n'
}
# binary_list ID: the same as a binary list (ID of 16 characters).
binary_list() {
  local table=$((8 + 5 + 21 + 2 + 19 + 6 + text_bytes))
  printf 'bplist00\xd2\x01\x02\x03\x04\x5f\x10\x12CFBundleIdentifier\x51k\x5f\x10\x10%s' "$1"
  printf '%b' "\\x5f\\x12$(be "$text_bytes" 4)"
  head -c "$text_bytes" /dev/zero | tr '\0' a
  printf '%b' "$(be 8 4)$(be 13 4)$(be 34 4)$(be 36 4)$(be 55 4)"
  printf '%b' "\\x00\\x00\\x00\\x00\\x00\\x00\\x04\\x01$(be 5 8)$(be 0 8)$(be "$table" 8)"
}
# populate FORMAT: BUNDLES bundles in a fresh $HOME/Applications, each with the same
# list naming another identifier.
populate() {
  rm -rf "${work:?}/home"
  mkdir -p "$work/home/Applications"
  "${1}_list" com.example.othr >"$work/list"
  for ((i = 0; i < bundles; i++)); do
    local bundle
    bundle=$work/home/Applications/$(printf 'Other%03d' "$i").app
    mkdir -p "$bundle/Contents/MacOS"
    cp "$work/list" "$bundle/Contents/Info.plist"
  done
}
median_ms() {
  hyperfine -N -i --style none --warmup 2 --runs "$runs" --export-csv "$work/t.csv" "$@" \
    >/dev/null 2>&1
  awk -F, 'NR > 1 { printf "%.1f", $4 * 1000 }' "$work/t.csv"
}
export HOME=$work/home
mkdir -p "$HOME/Applications"
none=$(median_ms "$bin/appwarden inspect codex-app")
populate xml
xml=$(median_ms "$bin/appwarden inspect codex-app")
populate binary
binary=$(median_ms "$bin/appwarden inspect codex-app")
printf 'inspect past %d unrelated bundles with 1 MiB Info.plists, median of %d runs (ms)\n' \
  "$bundles" "$runs"
printf '  %-8s %10s\n' "none" "$none" "XML" "$xml" "binary" "$binary"
