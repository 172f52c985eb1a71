# The two commands of the README: `make run` and `make test`.
BUILD ?= build
DIR ?= demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps sanitize fuzz crash bench clean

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
