# The front door: every target first installs what is missing, then works through the
# CMake presets. The programs end up in build/bin.
PREFIX ?= /usr/local

.PHONY: all deps build test lint demo bench fuzz install package clean check-macos macos-universal

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

test: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	scripts/check-test-registration build
	ctest --preset release -j3
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	scripts/check-test-registration build-asan
	ctest --preset asan -j3

# Every C and C++ file as clang-format writes it, every shell script clean for
# shellcheck, and appwarden's includes in their direction (program, logic, platform
# interface, and each layer on its own).
lint: deps
	git ls-files '*.c' '*.cc' '*.h' '*.mm' '*.m' | xargs clang-format --dry-run --Werror
	scripts/check-include-direction
	git ls-files scripts .ci/run 'bench/*.sh' 'tests/*.sh' | \
	  while read -r file; do head -n1 "$$file" | grep -q '^#!.*sh' && echo "$$file"; done | \
	  xargs shellcheck

# The macOS code checked from Linux (scripts/check-macos, doc/macos.md): every source
# built for Apple compiled by clang-19 against the model of Apple's declarations, for
# x86_64 and arm64 (presets macos-check-*); ptyhost and swaprename linked by zig
# (macos-zig-*) and made universal; the macOS layer run on GNUstep; mutations that each
# check must refuse, among them faults that only the models of macOS's rules in
# tests/macos_rules show, caught by the release build's ptyhost tests. Installs zig,
# clang-19, GNUstep and llvm-14 on first use.
check-macos: build
	@scripts/check-macos

# ptyhost and swaprename for macOS 11.0 as universal files (x86_64 and arm64) in
# build/macos/universal; check-macos makes them too.
macos-universal: deps
	@scripts/macos-universal

# Builds only what the demo runs, then shows the three programs at work.
demo: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target demo_programs
	@scripts/demo

bench: build
	@for script in bench/*/run.sh; do "$$script" || exit 1; echo; done

# Many ptyhost sessions with every kind of ending, and many appwarden runs side
# by side against one bundle, in the release build. The test suite runs a few of
# each.
SOAK_SESSIONS ?= 1000
SOAK_RUNS ?= 200
.PHONY: soak
soak: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target ptyhost_soak_test appwarden_soak_test
	SOAK_SESSIONS=$(SOAK_SESSIONS) build/bin/ptyhost_soak_test
	SOAK_RUNS=$(SOAK_RUNS) build/bin/appwarden_soak_test

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	scripts/fuzz

install: build
	cmake --install build --prefix "$(PREFIX)"

# A Debian package of the programs and their manual pages, left in build/.
package: build
	@cmake --build --preset release --target package

clean:
	rm -rf build build-debug build-asan build-fuzz build-macos-check-* build-macos-zig-*
