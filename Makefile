# Front door: `make demo` to see it work, `make test` to run the whole suite.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build demo test bench fuzz sanitize install format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Scan speed, plain iteration against the SIMD kernel, then pelgrind end to end against a
# build with the plain kernel. Release builds of their own; not part of the test suite.
BENCH_BUILD ?= build-bench
BENCH_PLAIN_BUILD ?= build-bench-plain
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_BUILD_BENCH=ON \
	  -DPELGRIND_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kernel_bench pelgrind
	cmake -S . -B $(BENCH_PLAIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DPELGRIND_PLAIN_KERNEL=ON \
	  -DPELGRIND_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_PLAIN_BUILD) -j $(JOBS) --target pelgrind
	$(BENCH_BUILD)/bench/kernel_bench
	scripts/bench-whole-program.sh $(BENCH_BUILD)/grind/pelgrind $(BENCH_PLAIN_BUILD)/grind/pelgrind

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer (the
# tests set what the sanitizers need themselves, so ctest in that folder works alone).
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELGRIND_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS each (clang, with ASan and UBSan).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPELGRIND_FUZZ=ON -DPELGRIND_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) scratch

# The suite on other machines: 64-bit ARM under qemu-user (NEON, SVE at 128, 256 and 512
# bits), 32-bit x86, and built with clang; or one of them, e.g. `make cross-test-aarch64`.
.PHONY: cross-test
cross-test: deps
	JOBS=$(JOBS) scripts/cross-test.sh all
cross-test-%: deps
	JOBS=$(JOBS) scripts/cross-test.sh $*
