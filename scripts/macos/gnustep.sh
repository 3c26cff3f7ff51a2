#!/usr/bin/env bash
# The macOS layer built on GNUstep and run, for scripts/check-macos (sourced; `work`
# must name its temporary folder): the layer without ARC (GNUstep on Debian runs on
# GCC's Objective-C runtime, which has none), the stand-ins of tests/macos_rules and
# tests/appwarden_gnustep, and three programs that run the table of platform cases,
# the value rules and the application half.
# shellcheck disable=SC2154 # work is assigned by the script that sources this file
here=$(realpath "$(dirname "${BASH_SOURCE[0]}")")

# What the GNUstep builds include: the logic and the platform interface, the macOS
# layer, and the stand-ins for what Linux and GNUstep lack.
gnustep_includes() {
  local tree=$1
  printf -- '-I\n%s\n' "$tree/appwarden" "$tree/appwarden/platform/macos" \
    "$tree/tests/appwarden_gnustep" "$tree/tests/macos_rules/kqueue_stand_in" \
    "$tree/tests/macos_rules/proc_pidinfo_stand_in"
}

# GNUstep's headers include GCC's Objective-C runtime headers, which clang's GNUstep 2
# mode reads with two differences, so a private copy is put in front: an inline
# function there reaches into `id`, which that mode keeps opaque (one cast), and
# blocks come from <Block.h> of libblocksruntime.
objc_runtime_headers() {
  local runtime=$work/objc-runtime
  [[ -d $runtime ]] && return
  local gcc_objc
  gcc_objc=$(dirname "$(find /usr/lib/gcc -path '*/include/objc/runtime.h' | sort -V | tail -1)")
  mkdir -p "$runtime/objc"
  cp "$gcc_objc"/*.h "$runtime/objc/"
  sed -i 's/return object->class_pointer;/return ((struct objc_object *)object)->class_pointer;/' \
    "$runtime/objc/runtime.h"
  echo '#include <Block.h>' >"$runtime/objc/blocks_runtime.h"
}

# The sources of `tree` that the GNUstep build compiles, one a line, with what each
# is: the macOS layer (its SHA-256 aside: CommonCrypto is not here), the rules every
# layer keeps, the part of the logic that the application half's handlers need, the
# stand-ins and the three programs' own files.
gnustep_sources() {
  local tree=$1
  (cd "$tree" && {
    find appwarden/platform/macos -name '*.mm' ! -name '*_test.mm' | sed 's/$/ objc++/'
    find appwarden/platform/macos -name '*.cc' ! -name sha256.cc | sed 's/$/ c++/'
    find appwarden/platform -maxdepth 1 -name '*.cc' ! -name '*_test.cc' | sed 's/$/ c++/'
    printf '%s c++\n' appwarden/json_writer.cc appwarden/open_handler.cc \
      appwarden/process_records.cc appwarden/quit_and_wait.cc \
      appwarden/request_document.cc appwarden/response_envelope.cc
    printf '%s c\n' tests/macos_rules/kqueue_stand_in.c \
      tests/macos_rules/proc_pidinfo_stand_in.c
    echo "tests/appwarden_gnustep/appkit_stand_ins.m objc"
    echo "tests/platform_probe/platform_probe.cc c++ platform_probe"
    echo "appwarden/platform/macos/foundation_values_test.mm objc++ foundation_values_test"
    echo "tests/appwarden_gnustep/application_half_test.mm objc++ application_half_test"
  } | sort)
}

# Compiles `source` of `tree`, of kind `kind`, into `object`. GNUstep on Debian runs
# on GCC's Objective-C runtime, which has no ARC, so ARC is left out; stat's
# modification time is named st_mtim on Linux, as the build's configure check finds.
gnustep_compile() {
  local tree=$1 source=$2 kind=$3 object=$4 includes
  objc_runtime_headers
  mapfile -t includes < <(gnustep_includes "$tree")
  local objc_flags=(-fobjc-runtime=gcc -fblocks -fobjc-exceptions -fexceptions
    -Wno-unused-parameter -isystem "$work/objc-runtime" -isystem /usr/include/GNUstep
    -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1
    -D_NATIVE_OBJC_EXCEPTIONS -fconstant-string-class=NSConstantString
    -include "$here/gnustep_missing_declarations.h")
  local flags=(-Wall -Wextra -Werror "${includes[@]}")
  case $kind in
    objc++) clang++ -x objective-c++ -std=c++20 "${objc_flags[@]}" "${flags[@]}" \
      -c "$tree/$source" -o "$object" ;;
    objc) clang -x objective-c "${objc_flags[@]}" "${flags[@]}" -c "$tree/$source" -o "$object" ;;
    c) clang -std=c11 -Wall -Wextra -Werror "${includes[@]}" -c "$tree/$source" -o "$object" ;;
    c++) clang++ -std=c++20 "${flags[@]}" -DHAVE_STAT_ST_MTIM -c "$tree/$source" -o "$object" ;;
  esac
}

# Builds the macOS layer of `tree` on GNUstep into `out`: the layer with the stand-ins
# as one archive, and the three programs linked against it. Blocks come from
# libblocksruntime, which must be linked before GNUstep's base library. With
# `only`, compiles that source alone, over the objects that `out` holds already.
gnustep_build() {
  local tree=$1 out=$2 only=${3:-} source kind program
  mkdir -p "$out"
  while read -r source kind program; do
    [[ -n $only && $source != "$only" ]] && continue
    gnustep_compile "$tree" "$source" "$kind" "$out/$(echo "$source" | tr / _).o" || return 1
  done < <(gnustep_sources "$tree")
  local archive=()
  mapfile -t archive < <(gnustep_sources "$tree" |
    awk -v out="$out" '!$3 { gsub("/", "_", $1); print out "/" $1 ".o" }')
  rm -f "$out/layer.a"
  ar rcs "$out/layer.a" "${archive[@]}"
  while read -r source kind program; do
    [[ -z $program ]] && continue
    local libraries=()
    [[ $program == *_test ]] && libraries=(-lgtest_main -lgtest)
    clang++ -o "$out/$program" "$out/$(echo "$source" | tr / _).o" "$out/layer.a" \
      "${libraries[@]}" -lBlocksRuntime -lgnustep-gui -lgnustep-base -lobjc -lpthread || return 1
  done < <(gnustep_sources "$tree")
}

# Runs the three programs built in `out`; succeeds when every one passes. GNUstep
# writes its own notes to standard error, which goes to `log` with the rest.
gnustep_run() {
  local out=$1 log=$2
  {
    "$out/platform_probe" --gnustep &&
      "$out/foundation_values_test" &&
      "$out/application_half_test"
  } >"$log" 2>&1
}
