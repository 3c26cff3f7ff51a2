#!/usr/bin/env bash
# appwarden's benchmarks, each side by side in one run, medians and ratios printed:
#   1. `appwarden inspect codex-app` against a floor (a static C program that writes one
#      line), the scan floor (a static C program that does the least an inspection
#      must: list /proc, read the caller's executable links, stat the Info.plist, write
#      one line) and `pgrep -x sleep`, with the usual process table and with 2,000
#      extra idle processes that this script starts and ends by their pids;
#   2. inspection of a bundle whose main executable is 1 GiB (sparse) against one of 1 KiB;
#   3. the peak memory of one inspection;
#   4. from "quit" to the answer of a "wait" that watches the quitting application;
#   5. from "open" to its answer, for a bundle that is not running.
# Bundles live in a temporary HOME ($HOME/Applications); /Applications is never touched.
# The script runs under a subreaper so that the applications "open" starts are reaped.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
if [[ -z ${APPWARDEN_BENCH_REAPED:-} ]]; then
  export APPWARDEN_BENCH_REAPED=1
  exec "$bin/appwarden_bench_runner" reap "$(realpath "$0")" "$@"
fi
runs=${RUNS:-200}
loops=${LOOPS:-30}
extra=${EXTRA_PROCESSES:-2000}
appwarden=$bin/appwarden
floor=$bin/appwarden_floor
scan_floor=$bin/appwarden_scan_floor
runner=$bin/appwarden_bench_runner
application=$bin/test_application

work=$(mktemp -d)
started=()  # pids of every process this script starts and must end
cleanup() {
  ((${#started[@]} == 0)) || kill "${started[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
# shellcheck source=bench/appwarden/bundles.sh
source "$(dirname "$(realpath "$0")")/bundles.sh"

# The "application" payload of an inspection reply.
inspect_record() {
  local reply
  reply=$("$appwarden" inspect "$1")
  reply=${reply#'{"format":1,"ok":true,"application":'}
  echo "${reply%'}'}"
}

milliseconds() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.3f\n", (to - from) * 1000 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# hyperfine_medians NAME COMMAND...: prints "name median_us" lines, one per command.
hyperfine_medians() {
  local csv=$work/times.csv
  hyperfine -N -i --style none --warmup 20 --runs "$runs" --export-csv "$csv" "$@" \
    >/dev/null 2>&1
  awk -F, 'NR > 1 { printf "%s %.1f\n", $1, $4 * 1e6 }' "$csv"
}

codex=$(make_bundle Codex com.openai.codex)
cp "$application" "$codex"
head -c 1024 /dev/zero >"$(make_bundle Claude com.anthropic.claudefordesktop)"
chmod +x "$HOME/Applications/Claude.app/Contents/MacOS/Claude"
truncate -s 1G "$(make_bundle Antigravity com.google.antigravity)"
chmod +x "$HOME/Applications/Antigravity.app/Contents/MacOS/Antigravity"

# One copy of Codex runs during the inspections, as it would on a desktop.
"$codex" >/dev/null 2>&1 &
started+=($!)
until [[ $(inspect_record codex-app) == *'"processes":[{'* ]]; do sleep 0.01; done

report_inspection() {  # $1: title; reads "name median" lines
  awk -v title="$1" '{ m[$1] = $2 }
    END {
      printf "%s, median of %d alternating rounds (microseconds)\n", title, runs
      printf "  %-13s %10.1f\n", "floor", m["floor"]
      printf "  %-13s %10.1f  (%.2f x floor)\n", "scan floor", m["scan"], m["scan"] / m["floor"]
      printf "  %-13s %10.1f  (%.2f x floor, %.2f x scan floor)\n", "appwarden", m["appwarden"], m["appwarden"] / m["floor"], m["appwarden"] / m["scan"]
      printf "  %-13s %10.1f  (%.2f x floor; appwarden is %.1f x faster)\n", "pgrep", m["pgrep"], m["pgrep"] / m["floor"], m["pgrep"] / m["appwarden"]
    }' runs="$runs"
}

# Each command once per round, each round starting with the next one, so that load that
# comes and goes falls on all of them alike.
inspection_table() {
  "$runner" alternate "$runs" "floor=$floor" \
    "scan=$scan_floor $HOME/Applications/Codex.app" "appwarden=$appwarden inspect codex-app" \
    "pgrep=$(command -v pgrep) -x sleep"
}

echo "== appwarden"
process_ids=(/proc/[0-9]*)
inspection_table | report_inspection "inspect codex-app, usual process table (${#process_ids[@]} processes)"

idle=()
for ((i = 0; i < extra; i++)); do
  sleep 3600 &
  idle+=($!)
done
started+=("${idle[@]}")
inspection_table | report_inspection "inspect codex-app, with $extra extra idle processes"
kill "${idle[@]}"
wait "${idle[@]}" 2>/dev/null || true
started=("${started[@]:0:1}")

hyperfine_medians -n small "$appwarden inspect claude-app" \
  -n large "$appwarden inspect antigravity-app" |
  awk '{ m[$1] = $2 }
    END {
      printf "inspection by size of the main executable, median of %d runs (microseconds)\n", runs
      printf "  %-10s %10.1f\n", "1 KiB", m["small"]
      printf "  %-10s %10.1f  (%.2f x 1 KiB)\n", "1 GiB", m["large"], m["large"] / m["small"]
    }' runs="$runs"

for ((i = 0; i < 5; i++)); do "$runner" maxrss "$appwarden" inspect codex-app; done |
  sort -g | tail -1 | awk '{ printf "peak memory of one inspection (largest of 5): %d KiB (%.2f MiB)\n", $1, $1 / 1024 }'

# quit -> wait: a "wait" watches the running copy; "quit" asks it to go.
kill "${started[0]}"
wait "${started[0]}" 2>/dev/null || true
started=()
quit_times=$work/quit.txt
answer_times=$work/answer.txt
after_exit_times=$work/after_exit.txt
for ((i = 0; i < loops; i++)); do
  rm -f "$work/signals"
  TEST_APPLICATION_SIGNAL_LOG=$work/signals "$codex" >/dev/null 2>&1 &
  app=$!
  started=("$app")
  until [[ $(inspect_record codex-app) == *"\"pid\":$app,"* ]]; do sleep 0.01; done
  record=$(inspect_record codex-app)
  "$appwarden" wait codex-app "{\"timeoutMs\":10000,${record#\{}" >"$work/wait.out" &
  waiter=$!
  sleep 0.1  # the wait has inspected and is polling
  start=$EPOCHREALTIME
  "$appwarden" quit codex-app "$record" >/dev/null
  quitted=$EPOCHREALTIME
  wait "$waiter"
  answered=$EPOCHREALTIME
  wait "$app" 2>/dev/null || true
  started=()
  # The application logs SIGTERM as it receives it and then exits at once: the log's
  # modification time is the latest moment the exit can follow.
  signalled=$(stat -c '%.9Y' "$work/signals")
  [[ $(<"$work/wait.out") == *'"closed":true'* ]] || { echo "wait did not see the exit" >&2; exit 1; }
  milliseconds "$start" "$quitted" >>"$quit_times"
  milliseconds "$start" "$answered" >>"$answer_times"
  milliseconds "$signalled" "$answered" >>"$after_exit_times"
done
printf 'quit -> answer of wait, median of %d runs: %.2f ms (the quit run: %.2f ms; from SIGTERM reaching the application to the answer: %.2f ms)\n' \
  "$loops" "$(median <"$answer_times")" "$(median <"$quit_times")" "$(median <"$after_exit_times")"

# open: a bundle that is not running is started; each started copy is ended by its pid.
open_times=$work/open.txt
for ((i = 0; i < loops; i++)); do
  record=$(inspect_record codex-app)
  start=$EPOCHREALTIME
  reply=$("$appwarden" open codex-app "$record")
  answered=$EPOCHREALTIME
  [[ $reply == *'"opened":true'* ]] || { echo "open failed: $reply" >&2; exit 1; }
  milliseconds "$start" "$answered" >>"$open_times"
  # The started process is listed once it has executed the bundle's executable.
  until [[ $(inspect_record codex-app) == *'"processes":[{'* ]]; do sleep 0.005; done
  record=$(inspect_record codex-app)
  pid=${record#*\"pid\":}
  pid=${pid%%,*}
  started=("$pid")
  kill "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.005; done
  started=()
done
printf 'open -> answer, median of %d runs: %.2f ms\n' "$loops" "$(median <"$open_times")"

# The property-list reader's cost curves, a lookup past many bundles, and inspect with
# each hostile list.
BIN_DIR=$bin "$(dirname "$(realpath "$0")")/property_lists.sh"
echo "== appwarden inspect with hostile Info.plists"
BIN_DIR=$bin "$(dirname "$(realpath "$0")")/hostile_lists.sh"

# Start-up against the floors, in wall time and in instructions.
echo "== appwarden start-up"
BIN_DIR=$bin "$(dirname "$(realpath "$0")")/startup.sh"
