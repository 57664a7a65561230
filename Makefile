# Corvidane: `make run` builds and starts the program, `make test` builds and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build run test test-sanitize fuzz bench package install clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Corvidane needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set); without one, use $(BUILD)/bin/corvidane-cli --page URL"; \
	  exit 1; \
	fi
	$(BUILD)/bin/Corvidane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own folder.
test-sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DCORVIDANE_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Debian package, $(BUILD)/corvidane_<version>_<arch>.deb.
package: build
	@scripts/install-deps.sh --package
	cd $(BUILD) && cpack -G DEB

# Installs into $(DESTDIR)$(CMAKE_INSTALL_PREFIX) (the configured prefix, /usr/local, when not given).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(if $(CMAKE_INSTALL_PREFIX),--prefix "$(CMAKE_INSTALL_PREFIX)")

# The fuzz targets under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang in their own folder, FUZZ_SECONDS each (FUZZ_TARGETS: only these).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz:
	@scripts/install-deps.sh --fuzz
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCORVIDANE_SANITIZE=ON -DCORVIDANE_FUZZ=ON
	cmake --build $(BUILD)-fuzz --target fuzz_targets -j $(JOBS)
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	bench/run.sh
	bench/window/run.sh
	bench/host/run.sh

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
