# SPDX-License-Identifier: MIT
# Entry points; see README.md.
.PHONY: deps deps-native demo check test bench release asan fuzz clean

# Everything (cross compilers, Wine, fuzzing toolchain included), or only
# what the native builds and their tests need.
deps:
	@scripts/install-deps.sh

deps-native:
	@scripts/install-deps.sh native

release: deps-native
	@cmake --preset release >/dev/null
	@cmake --build --preset release

asan: deps-native
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan

demo: deps-native
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target rectext stampfix datsim recreport recexport
	@scripts/demo.sh build/release/bin

# The edit-build-test loop: the native release build and its tests only.
check: release
	@ctest --preset release

# Every configuration: release, asan, fuzz targets, win64 under Wine, win32.
test: deps
	@scripts/test-all.sh

# Timing of rectext and stampfix against a reference converter and the disk
# (not part of the tests; takes several minutes). RUNS=9 by default.
bench: release
	@QK_EXTRA_PKGS="python3 time" scripts/install-deps.sh native
	@python3 bench/bench.py build/release/bin --runs $${RUNS:-9}
	@python3 bench/bench_report.py build/release/bin
	@python3 bench/bench_export.py build/release/bin --runs $${RUNS:-3}

# The Debian package and a zip per Windows architecture, into build/packages.
.PHONY: package
package: deps
	@scripts/package.sh

# Every fuzz target for FUZZ_SECONDS seconds each (60 by default), one after
# the other; fails on the first finding (kept in build/fuzz/fuzz-findings).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target fuzzers
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh build/fuzz

clean:
	rm -rf build
