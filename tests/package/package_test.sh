#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, unpacks it into a temporary root
# with dpkg -x (nothing is installed on the machine), and runs each program that the
# package holds from there. Usage: package_test.sh CPACK CPACK_CONFIG
set -euo pipefail
cpack=$1
config=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs a command, keeping its stdout, stderr and exit status in out, err and status.
run() {
  status=0
  "$@" >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# Build the package into a folder of its own, so that this test never touches a
# package that `make package` left in the build tree.
if ! "$cpack" --config "$config" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
debs=("$work"/package/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "FAIL: expected exactly one .deb, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends

for field in Package Version Architecture Maintainer Description; do
  [[ -n $(dpkg-deb --field "$deb" "$field") ]] || fail "the control field $field is empty"
done

root=$work/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin
man=$root/usr/share/man/man1

# Every manual page is packaged, whichever programs are.
for page in appwarden ptyhost swaprename; do
  [[ -s $man/$page.1 ]] || fail "usr/share/man/man1/$page.1 is missing"
done

# A program that needs shared libraries must have them named in Depends, which
# dpkg-shlibdeps fills in.
depends=$(dpkg-deb --field "$deb" Depends)
for program in "$bin"/*; do
  if readelf --dynamic "$program" 2>/dev/null | grep -q '(NEEDED)' && [[ -z $depends ]]; then
    fail "$(basename "$program") needs shared libraries but Depends is empty"
  fi
done

# swaprename, for real: two files exchanged, then a refused exclusive rename.
if [[ -x $bin/swaprename ]]; then
  mkdir "$work/files"
  cd "$work/files"
  echo first >a
  echo second >b
  run "$bin/swaprename" exchange a b
  [[ $status -eq 0 ]] || fail "swaprename exchange exited $status"
  [[ $(cat a) == second && $(cat b) == first ]] || fail "swaprename exchange did not exchange"
  run "$bin/swaprename" exclusive a b
  [[ $status -eq 4 ]] || fail "swaprename exclusive onto an existing name exited $status"
  [[ -z $out && -z $err ]] || fail "swaprename wrote output: '$out' '$err'"
  cd "$work"
else
  fail "usr/bin/swaprename is missing"
fi

# ptyhost, when packaged: a call without a program is a usage error.
if [[ -e $bin/ptyhost ]]; then
  run "$bin/ptyhost"
  [[ $status -eq 64 ]] || fail "ptyhost without arguments exited $status, not 64"
  [[ -z $out && -z $err ]] || fail "ptyhost without arguments wrote output: '$out' '$err'"
else
  echo "ptyhost is not in the package; skipped"
fi

# appwarden, when packaged: a call without arguments gets the failure envelope.
if [[ -e $bin/appwarden ]]; then
  run "$bin/appwarden"
  [[ $status -eq 2 ]] || fail "appwarden without arguments exited $status, not 2"
  [[ $out == '{"format":1,"ok":false}' ]] || fail "appwarden without arguments wrote '$out'"
  [[ -z $err ]] || fail "appwarden wrote to standard error: '$err'"
else
  echo "appwarden is not in the package; skipped"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all packaged programs ran"
