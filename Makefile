# Front door of the project. `make demo` runs the virtual deck against the
# simulated Vorlane; `make test` runs every test (the Windows programs under
# Wine, the format check and a one-minute soak included), then again under
# ASan+UBSan, then a one-minute run of each fuzz target; `make soak` soaks a
# whole show for longer; `make package` writes the package a host installs.
# All install what is missing first.

SHELL := /bin/bash
.DEFAULT_GOAL := build

DEBIAN_PACKAGES := cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config \
    libwebsocketpp-dev libasio-dev nlohmann-json3-dev libssl-dev \
    libgtest-dev libgmock-dev libbenchmark-dev \
    librsvg2-bin chromium procps psmisc python3 \
    g++-mingw-w64-x86-64-posix wine64 unzip
JOBS ?= $(shell nproc)

.PHONY: deps node-deps configure build windows package test test-release test-asan test-tsan demo bench soak fuzz fuzz-long format clean

# Installs the Debian packages that are missing. As root it runs apt-get; as
# anyone else it says exactly what to run and stops.
deps:
	@missing=""; \
	for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	command -v node >/dev/null && command -v npm >/dev/null || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else \
	    echo "Missing Debian packages. Run as root:"; \
	    echo "  apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

# npm packages for the browser tests (Playwright drives Debian's chromium).
node-deps: deps
	@cd tests/browser && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --loglevel=error; }

configure: deps
	@cmake --preset release >/dev/null

build: configure
	@cmake --build --preset release -j $(JOBS)

# The Windows programs (mingw-w64), put into build/'s plugin folder beside the
# Linux ones.
windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

# build/net.nimbrel.vorlane.streamDeckPlugin: the package a host installs.
package: build windows
	@cmake --build --preset release --target plugin_package

test: test-release test-asan fuzz

# The Windows set (labels wine and windows) runs here only: mingw-w64 has no
# sanitizers, so the second run would only test the same Windows files again.
test-release: package node-deps
	@ctest --preset release -j $(JOBS)

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS) -LE 'browser|bench|wine|windows|format|thread-safety|soak'

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS) -L tsan

demo: build
	@./deck/demo.sh

# The Linux benchmarks, then the key-press benchmark against the Windows program under Wine.
bench: build windows
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@build/bench/bench_plugin --windows

# A whole show, soaked: the real plugin and the real simulator under a scripted host for
# SOAK_MINUTES (10 by default), an operator's inputs and Vorlane's faults drawn from SOAK_SEED
# (a new one each run unless given), every key judged against a model all the while. A
# violation prints the command that replays its run; `make test` runs one fixed minute.
SOAK_MINUTES ?= 10
soak: build
	@build/soak/soak_show --minutes $(SOAK_MINUTES) $(if $(SOAK_SEED),--seed $(SOAK_SEED))

# Builds the libFuzzer targets (clang) and runs each for FUZZ_SECONDS from its
# committed seeds; a crash, a leak or a failing run fails. The last step of
# `make test`.
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz -DVORLANE_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	@ctest --preset fuzz -j $(JOBS)

# The same, half an hour per target: after a change to a parser or to the
# simulator's request handling.
fuzz-long:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=1800

# Lays out every C++ file as .clang-format says; make test checks it.
format: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	@rm -rf build build-*
