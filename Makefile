# SPDX-License-Identifier: MIT
# The two commands of the README: `make run` and `make test`.
# WERROR=ON makes warnings errors (developers and CI); BUILD_TYPE is
# RelWithDebInfo unless given.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
DIR ?= demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
KILLS ?= 300

PREFIX ?= /usr/local
DESTDIR ?=
DEB_DIR ?= build-deb

.PHONY: run test build deps sanitize fuzz crash bench clean check install uninstall deb

deps:
	@scripts/deps.sh test

# Configuring again is cheap and picks up BUILD_TYPE and WERROR given on the
# command line. The program alone needs no test library: `make run` leaves
# the tests out, `make test` puts them back.
configure = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
  -DPLOVBASE_WERROR=$(WERROR) -DBUILD_TESTING=$(1) -DPLOVBASE_BENCH=$(1) >/dev/null

build: deps
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)

run:
	@scripts/deps.sh run
	$(call configure,OFF)
	cmake --build $(BUILD) -j $(JOBS) --target plovbase
	@if [ ! -d "$(DIR)" ]; then mkdir -p "$(DIR)" && cp examples/*.TXT "$(DIR)"/ 2>/dev/null; true; fi
	cd "$(DIR)" && "$(CURDIR)/$(BUILD)/plovbase"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPLOVBASE_SANITIZE=ON -DPLOVBASE_BENCH=OFF \
	  -DPLOVBASE_WERROR=$(WERROR) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench:
	@scripts/deps.sh bench
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

# The checks CI runs before it builds: formatting, the layering of src/ and
# the licence line of every source file.
check:
	@scripts/deps.sh format
	@scripts/check_format.sh
	@scripts/check_layers.sh
	@scripts/check_spdx.sh

clean:
	rm -rf $(BUILD) build-clang build-asan build-fuzz $(DEB_DIR)

# For those who build from source: the program, its manual page, the README
# and the sample captures under PREFIX (staged under DESTDIR if given).
install:
	@scripts/deps.sh run
	$(call configure,OFF)
	cmake --build $(BUILD) -j $(JOBS) --target plovbase
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f "$(DESTDIR)$(PREFIX)/bin/plovbase" "$(DESTDIR)$(PREFIX)/share/man/man1/plovbase.1"
	rm -rf "$(DESTDIR)$(PREFIX)/share/doc/plovbase"

# A Debian binary package, built by the distribution's tools from a copy of
# the tree (dpkg-buildpackage writes beside the source, so the copy keeps
# it inside DEB_DIR). The tests are make test's, not the package build's.
deb:
	@scripts/deps.sh deb
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/plovbase
	tar -cf - --exclude-vcs --exclude='./build*' --exclude=./demo --exclude=./.cache . | \
	  tar -xf - -C $(DEB_DIR)/plovbase
	cd $(DEB_DIR)/plovbase && DEB_BUILD_OPTIONS="nocheck $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -b -us -uc -Pnocheck
	@ls $(DEB_DIR)/*.deb

# Each libFuzzer target for FUZZ_SECONDS, from the seed corpus under tests/fuzz/.
FUZZ_CXX ?= clang++
fuzz:
	@scripts/deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLOVBASE_FUZZ=ON -DPLOVBASE_SANITIZE=ON -DPLOVBASE_BENCH=OFF -DPLOVBASE_WERROR=$(WERROR) >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(patsubst tests/fuzz/%.cpp,%,$(wildcard tests/fuzz/fuzz_*.cpp))
	@scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Operations killed at random moments, KILLS in all, then cut by simulated
# power failures, CUTS in all (1020 unless given); short rounds of both run
# with `make test`.
crash: deps
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS) --target crash_harness
	@scripts/crash.sh $(BUILD) $(KILLS)
