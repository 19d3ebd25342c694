# VantaIRC: the top-level entry points. Every target does its own set-up on a fresh Debian machine.
PRESET ?= debug
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps build program run test soak asan tsan tsan-threaded release fuzz fuzz-build fuzz-test bench clean

all: build

deps:
	@scripts/deps

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# What running needs and nothing more: the program and the libraries it loads (libvres.so,
# langen.so, ssl.so); the tests, benchmarks and fuzz targets are built by `make build` and `make test`.
program: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target vanta

run: program
	@scripts/run

# The debug suite also runs every fuzz target for a few seconds from its seeds; building them (clang)
# also checks the lock annotations, every finding an error.
test: build
	@ctest --preset $(PRESET) -j $(JOBS) -LE soak
ifeq ($(PRESET),debug)
	@$(MAKE) --no-print-directory fuzz-test
endif

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

# The tests that start threads, servers or vanta processes (label "threaded"), and the short
# soak, under ThreadSanitizer.
tsan-threaded: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS) -L threaded

# The soak tests (label "soak"): bounded but long runs, such as record edits killed 50 times.
soak: build
	@ctest --preset $(PRESET) -j $(JOBS) -L soak

release:
	@$(MAKE) --no-print-directory build PRESET=release

# The libFuzzer targets (clang) and only what they link.
fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzzers

fuzz-test: fuzz-build
	@ctest --preset fuzz -j $(JOBS)

# Each target in turn for FUZZ_SECONDS (default 60); see scripts/fuzz-run for the other settings.
fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz-run

clean:
	rm -rf build build-release build-asan build-tsan build-fuzz
