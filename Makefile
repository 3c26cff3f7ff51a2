# The front door: every target first installs what is missing, then works through the
# CMake presets. The programs end up in build/bin.
PREFIX ?= /usr/local

.PHONY: all deps build test demo bench fuzz install package clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

test: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	ctest --preset release -j2
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan -j2

demo: build
	@scripts/demo

bench: build
	@for script in bench/*/run.sh; do "$$script" || exit 1; echo; done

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
	rm -rf build build-debug build-asan build-fuzz
