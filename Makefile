# The two commands of the README: `make run` and `make test`.
BUILD ?= build
DIR ?= demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps sanitize fuzz crash bench clean
FUZZ_SECONDS ?= 60
KILLS ?= 240

deps:
	@scripts/deps.sh

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ ! -d "$(DIR)" ]; then mkdir -p "$(DIR)" && cp examples/*.TXT "$(DIR)"/ 2>/dev/null; true; fi
	cd "$(DIR)" && "$(CURDIR)/$(BUILD)/plovbase"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPLOVBASE_SANITIZE=ON -DPLOVBASE_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) build-asan

# Each libFuzzer target for FUZZ_SECONDS, from the seed corpus under tests/fuzz/.
FUZZ_CXX ?= clang++
fuzz:
	@scripts/deps.sh --fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLOVBASE_FUZZ=ON -DPLOVBASE_SANITIZE=ON -DPLOVBASE_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(patsubst tests/fuzz/%.cpp,%,$(wildcard tests/fuzz/fuzz_*.cpp))
	@scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Operations killed at random moments, KILLS in all; the short round of 50
# runs with `make test`.
crash: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target crash_harness
	@scripts/crash.sh $(BUILD) $(KILLS)
