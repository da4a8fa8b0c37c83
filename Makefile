# The two everyday commands: `make rig` and `make test`.
JOBS     ?= $(shell nproc)
BUILD    ?= build
ASAN     ?= build-asan
RELEASE  ?= build-release
FUZZDIR  ?= build-fuzz
FUZZTIME ?= 30
RIGARGS  ?=

CMAKE_GEN = -G Ninja

.PHONY: all build rig test test-asan bench fuzz clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

rig: build
	./$(BUILD)/rig/vexa-rig $(RIGARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN)/build.ninja:
	CXX=clang++ cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON

test-asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan-suppressions.txt \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

bench: $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)
	@set -e; for b in $(RELEASE)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_min_time=0.05; done

$(FUZZDIR)/build.ninja:
	CXX=clang++ cmake -S . -B $(FUZZDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_FUZZ=ON -DVEXA_BENCH=OFF

fuzz: $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) -j $(JOBS)
	@set -e; for f in $(FUZZDIR)/fuzz/fuzz_*; do [ -x "$$f" ] || continue; echo "== $$f"; \
	  mkdir -p $(FUZZDIR)/corpus/$$(basename $$f); \
	  "$$f" -max_total_time=$(FUZZTIME) -print_final_stats=1 $(FUZZDIR)/corpus/$$(basename $$f); done

clean:
	rm -rf $(BUILD) $(ASAN) $(RELEASE) $(FUZZDIR)
