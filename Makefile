# SPDX-License-Identifier: MIT
# Front door: `make demo` to see it work, `make test` to run the whole suite. Each target
# first installs (as root) or asks for (otherwise) only the Debian packages it needs:
# `scripts/install-deps.sh --list PURPOSE` shows them.
BUILD ?= build
NO_WINDOW_BUILD ?= build-no-window
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
BENCH_PLAIN_BUILD ?= build-bench-plain
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
# Where `make install` puts the programs and man pages (under DESTDIR, if set), and where
# `make deb` puts the packages.
PREFIX ?= /usr/local
DIST ?= dist

.PHONY: all deps build demo test test-no-window bench bench-large bench-programs fuzz sanitize \
  install uninstall deb deb-test install-test format clean

all: build

# Everything every target below may need.
deps:
	scripts/install-deps.sh build test fuzz bench

# The programs alone, in $(BUILD) with the tests switched off, so that only the build
# packages are needed. `make test` switches them on in the same folder; what is already
# compiled stays.
build:
	scripts/install-deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

# Installs what $(BUILD) holds, building it first when there is none yet. As root in
# another user's build folder (`sudo make install` after `make build`) it neither builds
# nor configures, and leaves nothing of root's in the folder.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) build
	JOBS=$(JOBS) DESTDIR="$(DESTDIR)" scripts/install-built.sh install $(BUILD) "$(PREFIX)"

# Removes exactly what the last `make install` from $(BUILD) installed.
uninstall:
	scripts/install-built.sh uninstall $(BUILD)

# The Debian packages pelgrind and pelpaint, unsigned, in $(DIST)/, checked by lintian.
deb:
	scripts/install-deps.sh deb
	JOBS=$(JOBS) scripts/build-deb.sh $(DIST)

# The packages as a user gets them (root only): installed with apt-get, the first example
# computed and shown, then purged, leaving nothing behind.
deb-test: deb
	scripts/deb-test.sh $(DIST)

# make install and make uninstall as people use them (root only): a user's build installed
# by root, PREFIX and DESTDIR, nothing left after uninstall.
install-test:
	scripts/install-deps.sh build
	scripts/install-test.sh

test:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The suite again with pelpaint built for the terminal only, as on a machine without SDL2
# (SDL2 is kept out even where it is installed).
test-no-window:
	scripts/install-deps.sh test
	cmake -S . -B $(NO_WINDOW_BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_WINDOW=OFF \
	  -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DPELGRIND_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(NO_WINDOW_BUILD) -j $(JOBS)
	ctest --test-dir $(NO_WINDOW_BUILD) --output-on-failure -j $(JOBS)

# Scan speed, plain iteration against the SIMD kernel, the kernel against a lockstep peer and
# its own step loop (again with AVX2 forced on an AVX-512 machine), then pelgrind end to end
# against a build with the plain kernel, both programs' start-up against a static empty
# program (and pelgrind's against a static one that only writes its files), the scan's
# scaling against the kernel alone's on 1, 2 and all processors, the terminal frame
# encoders, and large pictures phase by phase against dd and cat (8192 x 5120 and
# 16384 x 10240: about 1.2 GB of files at a time in BENCH_DIR, default $TMPDIR or /tmp),
# banding against the best of dd runs writing the image's bytes, interleaved with it, and
# pelpng against cat. Release
# builds of their own; not part of the test suite.
bench: bench-programs
	cmake -S . -B $(BENCH_PLAIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_PLAIN_KERNEL=ON \
	  -DPELGRIND_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_PLAIN_BUILD) -j $(JOBS) --target pelgrind
	$(BENCH_BUILD)/bench/kernel_bench
	if grep -qw avx512f /proc/cpuinfo 2>/dev/null; then \
	  $(BENCH_BUILD)/bench/kernel_bench --kernel_target=AVX2 \
	    --benchmark_filter='inner_loop|lockstep_peer|step_loop'; fi
	scripts/bench-whole-program.sh $(BENCH_BUILD)/grind/pelgrind $(BENCH_PLAIN_BUILD)/grind/pelgrind
	$(BENCH_BUILD)/bench/startup_bench $(BENCH_BUILD)/grind/pelgrind $(BENCH_BUILD)/paint/pelpaint \
	  $(BENCH_BUILD)/bench/empty_program $(BENCH_BUILD)/bench/files_floor_program
	$(BENCH_BUILD)/bench/scan_scaling_bench
	$(BENCH_BUILD)/bench/terminal_frame_bench --benchmark_repetitions=3 \
	  --benchmark_display_aggregates_only=true
	scripts/bench-large-picture.sh $(BENCH_BUILD)/grind/pelgrind $(BENCH_BUILD)/paint/pelpaint \
	  8192x5120 16384x10240
	scripts/bench-banding.sh $(BENCH_BUILD)/grind/pelgrind 16384x10240
	scripts/bench-pelpng.py $(BENCH_BUILD)/grind/pelgrind $(BENCH_BUILD)/pelpng/pelpng 16384x10240

# The large-picture part alone at 32767 x 32767. It needs about 8 GB of free disk in
# BENCH_DIR (default $TMPDIR or /tmp), checks with df and refuses to start with less; the
# files are removed afterwards.
bench-large: bench-programs
	scripts/bench-large-picture.sh $(BENCH_BUILD)/grind/pelgrind $(BENCH_BUILD)/paint/pelpaint \
	  32767x32767
	scripts/bench-pelpng.py $(BENCH_BUILD)/grind/pelgrind $(BENCH_BUILD)/pelpng/pelpng 32767x32767

bench-programs:
	scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_BUILD_BENCH=ON \
	  -DPELGRIND_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kernel_bench terminal_frame_bench pelgrind \
	  pelpaint pelpng startup_bench empty_program files_floor_program scan_scaling_bench

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer (the
# tests set what the sanitizers need themselves, so ctest in that folder works alone).
sanitize:
	scripts/install-deps.sh test
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGRIND_SANITIZE=ON \
	  -DPELGRIND_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS each (clang, with ASan and UBSan).
fuzz:
	scripts/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPELGRIND_FUZZ=ON -DPELGRIND_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Every folder the targets above make.
clean:
	rm -rf $(BUILD) $(NO_WINDOW_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) \
	  $(BENCH_PLAIN_BUILD) build-aarch64 build-i686 build-clang build-host build-deb scratch \
	  $(DIST)

# The suite on other machines: 64-bit ARM under qemu-user (NEON, SVE at 128, 256 and 512
# bits), 32-bit x86, and built with clang; or one of them, e.g. `make cross-test-aarch64`.
# The script installs the target's multiarch packages itself.
.PHONY: cross-test
cross-test:
	scripts/install-deps.sh test fuzz
	JOBS=$(JOBS) scripts/cross-test.sh all
cross-test-%:
	scripts/install-deps.sh test fuzz
	JOBS=$(JOBS) scripts/cross-test.sh $*
