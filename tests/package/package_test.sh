#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, checks it with lintian (no error,
# no warning, and every override with its reason), installs it with dpkg into a
# temporary root that knows only the packages it depends on (nothing is installed on
# the machine itself), runs each program that it holds from there, and removes it
# again. Usage: package_test.sh CPACK CPACK_CONFIG
set -euo pipefail
cpack=$1
config=$2
doc=$(cd "$(dirname "$0")/../../doc" && pwd)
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

# The maintainer is a name and an address, and not one of the addresses reserved for
# examples.
maintainer=$(dpkg-deb --field "$deb" Maintainer)
if [[ ! $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@([^\<\>@\ ]+)\>$ ]]; then
  fail "the maintainer is not \"Name <address>\": '$maintainer'"
elif [[ ${BASH_REMATCH[1],,} =~ (^|\.)(example\.(org|com|net)|localhost|invalid)$ ]]; then
  fail "the maintainer is a placeholder: '$maintainer'"
fi

# lintian: no error and no warning; an override only under a comment that gives its
# reason (one comment may cover the overrides right below it). lintian leaves its
# databases in the temporary folder, so it gets ours, which goes at the end.
if ! TMPDIR=$work lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  grep -v 'running with root privileges' "$work/lintian.log" || true
  fail "lintian reports errors or warnings"
fi
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/share/lintian/overrides 2>/dev/null || true
if [[ -f $work/usr/share/lintian/overrides/hostutils ]]; then
  reasoned=no
  while IFS= read -r line; do
    case $line in
      \#*) reasoned=yes ;;
      "") reasoned=no ;;
      *) [[ $reasoned == yes ]] || fail "lintian override without a reason: $line" ;;
    esac
  done <"$work/usr/share/lintian/overrides/hostutils"
fi

# Installed for real by dpkg, into a root whose database holds only the packages that
# this one depends on, as they are installed on this machine: a missing or too old
# dependency fails the installation.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
read -r -a dependencies <<<"$(dpkg-deb --field "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g')"
: >"$admin/status"
if [[ ${#dependencies[@]} -gt 0 ]]; then
  dpkg-query --status "${dependencies[@]}" >"$admin/status" || fail "a dependency is not installed here"
  for name in $(dpkg-query --show --showformat='${binary:Package}\n' "${dependencies[@]}"); do
    : >"$admin/info/$name.list"
  done
fi
dpkg_root=(dpkg --root="$root" --force-not-root --force-script-chrootless)
run "${dpkg_root[@]}" --install "$deb"
[[ $status -eq 0 ]] || fail "dpkg --install exited $status: $err"
if grep -qiE 'warning|error' <<<"$err"; then fail "dpkg --install complained: $err"; fi
bin=$root/usr/bin
man=$root/usr/share/man/man1

# Every manual page is packaged compressed, whichever programs are.
for page in appwarden ptyhost swaprename; do
  if [[ ! -s $man/$page.1.gz ]]; then
    fail "usr/share/man/man1/$page.1.gz is missing"
  elif ! gzip -dc "$man/$page.1.gz" | cmp -s - "$doc/$page.1"; then
    fail "usr/share/man/man1/$page.1.gz is not doc/$page.1 compressed"
  fi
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

# Removed as cleanly: nothing of the package is left behind.
cd "$work"
run "${dpkg_root[@]}" --purge hostutils
[[ $status -eq 0 ]] || fail "dpkg --purge exited $status: $err"
left=$(find "$root" -path "$admin" -prune -o ! -type d -print)
[[ -z $left ]] || fail "files left after dpkg --purge: $left"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "lintian is clean, and the package installs, runs and purges cleanly"
