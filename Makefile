# The two everyday commands: `make rig` and `make test`.
JOBS     ?= $(shell nproc)
BUILD    ?= build
ASAN     ?= build-asan
TSAN     ?= build-tsan
RELEASE  ?= build-release
RIGARGS  ?=
# Extra cmake arguments for every configure step (CI passes its own).
CMAKE_ARGS ?=

CMAKE_GEN = -G Ninja
# The tests' precompiled header is cached by ccache only with these.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros

.PHONY: all deps configure build rig test configure-asan build-asan test-asan configure-tsan build-tsan test-tsan bench fuzz clean

all: build

# Every configure step first installs what the machine lacks; when nothing is
# missing this is silent and takes milliseconds.
deps:
	@tools/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)

configure: $(BUILD)/build.ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

rig: build
	./$(BUILD)/rig/vexa-rig $(RIGARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# One clang build serves the sanitizers and the fuzz targets.
$(ASAN)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_FUZZ=ON $(CMAKE_ARGS)

configure-asan: $(ASAN)/build.ninja

build-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan-suppressions.txt \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# ThreadSanitizer needs a tree of its own: it cannot share a program with
# AddressSanitizer. Within CI's budget it builds and runs the programs of the
# threaded suites and the rig; TSAN_ALL=1 builds and runs every test, in both
# modes of the machine.
TSAN_TARGETS = $(if $(TSAN_ALL),all,test_asio test_asio_machine test_windows test_core test_wdm vexa-rig)
$(TSAN)/build.ninja: | deps
	CXX=clang++ cmake -S . -B $(TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVEXA_TSAN=ON $(CMAKE_ARGS)

configure-tsan: $(TSAN)/build.ninja

build-tsan: $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: build-tsan
	JOBS=$(JOBS) TSAN_ALL=$(TSAN_ALL) tools/run-tsan $(TSAN)

# FUZZTOTAL seconds split among the targets, or FUZZTIME seconds each.
fuzz: build-asan
	tools/run-fuzzers $(ASAN)

$(RELEASE)/build.ninja: | deps
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

bench: $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)
	@set -e; for b in $(RELEASE)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_min_time=0.05; done

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(RELEASE)
