# Pondquill's two commands and their helpers. `make test` is what CI runs.
#   make run    build and start the mascot on the current display
#   make demo   the mascot under Xvfb until it talks; screenshots in build/demo/
#   make install  build and install under PREFIX (default /usr/local): the program
#               folder in PREFIX/lib/pondquill (its executable stripped), a link
#               PREFIX/bin/pondquill, the desktop entry, its icon in the hicolor icon
#               theme, the software-centre entry and the manual page; DESTDIR is
#               honoured for packaging
#   make uninstall  remove what the last `make install` of this build installed
#   make deb    the Debian package build/deb/pondquill_VERSION_ARCH.deb, made with
#               dpkg-buildpackage and debhelper from debian/
#   make test   check the layout of every source (.clang-format), then build three
#               times (plain; AddressSanitizer + UndefinedBehaviorSanitizer;
#               ThreadSanitizer), run every test in the first two, the threaded tests in
#               the third, and every fuzz target for a fixed number of inputs; as root
#               the plain build's tests include the Debian package's (label deb),
#               which installs the package on this machine and purges it again
#   make lint   the layout check (.clang-format) and clang-tidy (.clang-tidy) over the
#               release build; fails on any file that is not formatted or any finding
#   make hooks  git checks every commit message of this repository with tools/hooks
# VERSION and DATE: the one place of the version (CMake and the package read it too).
include version.mk
JOBS ?= $(shell nproc)
BUILD ?= build
PREFIX ?= /usr/local
# AUTO: the tests are built where their frameworks are installed; `make test` says ON.
PQ_TESTS ?= AUTO

.PHONY: all deps test-deps format-check release asan tsan test run demo install uninstall deb bench fuzz fuzz-build lint hooks clean

all: release

# The packages are checked once a command: the builds a command starts for itself
# are told so by PQ_DEPS_CHECKED. What only the tests need is checked by the commands
# that test, never by `make run`.
deps:
	@[ -n "$(PQ_DEPS_CHECKED)" ] || tools/setup/ensure-packages tools/setup/packages

test-deps:
	@[ -n "$(PQ_DEPS_CHECKED)" ] || tools/setup/ensure-packages tools/setup/packages tools/setup/test-packages

release: deps
	@cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPQ_TESTS=$(PQ_TESTS) >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)

asan: test-deps
	@cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DPQ_SANITIZE=address,undefined -DPQ_TESTS=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

tsan: test-deps
	@cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DPQ_SANITIZE=thread -DPQ_TESTS=ON >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS)

# The layout is checked before anything is built, so that a file left unformatted
# fails the run in seconds rather than after the builds; clang-format-14 comes with
# the test packages.
format-check: test-deps
	@JOBS=$(JOBS) tools/lint/check-format

# The real desktops (label desktops) run in the plain build only, after the rest, one
# session at a time; a case is given up to three tries, because a whole desktop started
# on a busy machine now and then misses the timing a user's would have, while a fault
# of the program fails all three. What the program is known to fail there is skipped
# by name (tests/e2e/desktops).
test: format-check
	@$(MAKE) --no-print-directory release asan tsan PQ_TESTS=ON PQ_DEPS_CHECKED=1
	JOBS=$(JOBS) ctest --test-dir $(BUILD)/release --output-on-failure -j $(JOBS) -LE desktops
	ctest --test-dir $(BUILD)/release --output-on-failure -L desktops --repeat until-pass:3
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS) -LE desktops
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD)/tsan --output-on-failure -j $(JOBS) -L threads
	@$(MAKE) --no-print-directory fuzz-build PQ_DEPS_CHECKED=1 && tools/setup/run-fuzzers $(BUILD)/fuzz fixed

run: release
	@$(BUILD)/release/Pondquill/pondquill

# The mascot under Xvfb for a few seconds, until it has shown a bubble; screenshots are
# saved into the build folder (for machines without a desktop).
demo: release
	@tools/demo/run-demo $(BUILD)/release $(BUILD)/demo

install: release
	cmake --install $(BUILD)/release --prefix $(PREFIX)

# What the installation wrote is listed in its manifest; DESTDIR is honoured as above.
uninstall:
	cmake -DMANIFEST=$(BUILD)/release/install_manifest.txt -P cmake/PqUninstall.cmake

# The package is built from a copy of the tree in $(BUILD)/deb (tools/deb/build-package);
# the tools it needs are in tools/setup/deb-packages, the rest in debian/control.
deb: deps
	@tools/setup/ensure-packages tools/setup/deb-packages
	@JOBS=$(JOBS) tools/deb/build-package $(BUILD)/deb

# libFuzzer targets need clang; they are built with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own folder and all run FUZZ_SECONDS at once
# (`make test` runs each for the number of inputs in fuzz/fixed-runs instead).
FUZZ_SECONDS ?= 60
fuzz-build: test-deps
	@cmake -S . -B $(BUILD)/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPQ_SANITIZE=address,undefined -DPQ_FUZZ=ON -DPQ_TESTS=ON >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS) --target pq_fuzz_targets

fuzz: fuzz-build
	@tools/setup/run-fuzzers $(BUILD)/fuzz $(FUZZ_SECONDS)

# Both checks run to the end, so that one run shows everything there is to mend;
# `tools/lint/check-format --fix` formats the files the first one names.
lint: release
	@tools/setup/ensure-packages tools/lint/packages
	@status=0; \
	JOBS=$(JOBS) tools/lint/check-format || status=1; \
	JOBS=$(JOBS) tools/lint/run-clang-tidy $(BUILD)/release || status=1; \
	exit $$status

# The hooks path is the repository's setting, so it holds for every worktree of it and
# takes the place of .git/hooks; each checkout runs its own tools/hooks.
hooks:
	git config core.hooksPath tools/hooks

bench: test-deps release
	@for b in $(BUILD)/release/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)
