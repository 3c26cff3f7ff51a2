#!/usr/bin/env bash
# Runs the end-to-end suites that a Mac runs too, each under strace, and fails when
# any of them, or any program they start, executes a program other than the
# project's own (the programs under test, the test programs and their helpers) and a
# short list of system programs that behave alike on macOS and Linux. A Linux-only
# command (setsid, from util-linux, say) that slips into a test passes on Linux and
# fails on every Mac; here it fails at once.
# Usage: programs_run_test.sh OWN_PROGRAM... -- SUITE [ARGUMENT...] [-- SUITE ...]
# Every path before the first "--" is allowed; so is each suite's own program.
set -euo pipefail

# The system programs that the suites' shell scripts run, by name, from /bin or
# /usr/bin as on both systems. Each is a POSIX utility; the few uses beyond POSIX
# (head -c, stty size, a fractional sleep) mean the same in macOS's BSD tools and
# GNU's.
allowed_system_programs=(sh cat head sleep stty tr wc)

own=()
while [[ $# -gt 0 && $1 != -- ]]; do
  own+=("$1")
  shift
done
[[ $# -gt 1 ]] || {
  echo "usage: $0 OWN_PROGRAM... -- SUITE [ARGUMENT...] [-- SUITE ...]" >&2
  exit 2
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ptrace may be refused (a container without the capability): a skip on a
# developer's machine, a failure in CI, where every test must run.
if ! strace -qq -e trace=execve -o /dev/null true 2>"$work/probe"; then
  cat "$work/probe" >&2
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: strace cannot trace here, and in CI (CI=true) every test must run" >&2
    exit 1
  fi
  echo "SKIP: strace cannot trace here" >&2
  exit 77
fi

is_allowed() {
  local path=$1 program
  for program in "${own[@]}"; do
    [[ $path == "$program" ]] && return 0
  done
  case ${path%/*} in
  /bin | /usr/bin) ;;
  *) return 1 ;;
  esac
  for program in "${allowed_system_programs[@]}"; do
    [[ ${path##*/} == "$program" ]] && return 0
  done
  return 1
}

failures=0
suite=0
while [[ $# -gt 0 ]]; do
  shift # the "--"
  command=()
  while [[ $# -gt 0 && $1 != -- ]]; do
    command+=("$1")
    shift
  done
  suite=$((suite + 1))
  own+=("${command[0]}")
  log=$work/suite$suite.log
  # Only executions that succeeded: a search along PATH tries other folders first,
  # and the suites try programs that cannot run on purpose. With seccomp, only the
  # execve calls stop the traced processes.
  if ! strace -f -qq -z --seccomp-bpf -e trace=execve -e signal=none -o "$log" \
    "${command[@]}" >"$work/output" 2>&1; then
    cat "$work/output"
    echo "FAIL: ${command[*]} failed under strace"
    failures=$((failures + 1))
  fi
  # Each line: PID execve("PATH", [ARGUMENTS], ...) = 0
  while IFS= read -r line; do
    path=${line#*execve(\"}
    path=${path%%\"*}
    if ! is_allowed "$path"; then
      echo "FAIL: ${command[0]##*/} ran $path: ${line#* }"
      failures=$((failures + 1))
    fi
  done < <(grep 'execve("' "$log")
done
[[ $failures -eq 0 ]] && echo "every program run is the project's own or one of: ${allowed_system_programs[*]}"
[[ $failures -eq 0 ]]
