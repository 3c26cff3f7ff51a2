#!/usr/bin/env bash
# The start-up cost of `appwarden inspect codex-app` for an installed bundle that does
# not run, against the floor (a static C program that writes one line), the loading
# floor (the same, loading the libraries appwarden loads), the scan floor (the least an
# inspection must do, statically linked) and the dynamic scan floor (the same, linked as
# appwarden is): wall time side by side in one hyperfine run (medians, and the
# ratio to the scan floor), then the instructions each executes under callgrind, the
# dynamic loader's share included. The bundle lives in a temporary HOME.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
runs=${RUNS:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
bundle=$HOME/Applications/Codex.app
mkdir -p "$bundle/Contents/MacOS"
cat >"$bundle/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.openai.codex</string>
<key>CFBundleExecutable</key><string>Codex</string>
<key>CFBundleShortVersionString</key><string>1.0</string>
</dict></plist>
PLIST
head -c 1024 /dev/zero >"$bundle/Contents/MacOS/Codex"
chmod +x "$bundle/Contents/MacOS/Codex"

names=(floor loading scan dynscan appwarden)
commands=("$bin/appwarden_floor" "$bin/appwarden_loading_floor"
  "$bin/appwarden_scan_floor $bundle" "$bin/appwarden_dynamic_scan_floor $bundle"
  "$bin/appwarden inspect codex-app")

hyperfine -N -i --style none --warmup 20 --runs "$runs" --export-csv "$work/times.csv" \
  -n floor "${commands[0]}" -n loading "${commands[1]}" -n scan "${commands[2]}" \
  -n dynscan "${commands[3]}" -n appwarden "${commands[4]}" >/dev/null 2>&1
echo "wall time, median of $runs runs side by side (microseconds)"
awk -F, 'NR > 1 { m[$1] = $4 * 1e6; order[NR] = $1 }
  END { for (i = 2; i in order; i++)
          printf "  %-10s %8.1f  (%.2f x scan floor)\n", order[i], m[order[i]], m[order[i]] / m["scan"] }' \
  "$work/times.csv"

echo "instructions under callgrind (thousands)"
for i in "${!names[@]}"; do
  # shellcheck disable=SC2086  # the command is split into its words on purpose
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.${names[i]}" \
    ${commands[i]} >/dev/null 2>&1
  awk -v name="${names[i]}" '/^summary:/ { printf "  %-10s %8.1f\n", name, $2 / 1000 }' \
    "$work/callgrind.${names[i]}"
done
if [[ -n ${KEEP_PROFILE:-} ]]; then cp "$work/callgrind.appwarden" "$KEEP_PROFILE"; fi
