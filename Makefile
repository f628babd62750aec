# A thin front over CMake. `make run` exports the calendar, `make demo` a
# throwaway one, `make test` runs every test; they install the Debian
# packages they lack when run as root.

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
RELEASE_BUILD ?= build-release
RELEASE_CXX ?= g++
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The targets `make build` builds, all when empty; set here so that a TARGETS
# of the environment never narrows `make test`.
TARGETS :=

# radicale and gnome-keyring serve the remote calendars of the tests; the
# Akonadi packages build the KDE store and run its tests' throwaway server
# (kdepim-runtime holds the ical resource; iproute2's ss shows when the
# tool waits on it).
DEBS := cmake make g++ pkg-config libicu-dev libgtest-dev \
        libical-dev libecal2.0-dev evolution-data-server dbus dbus-bin \
        clang clang-format libclang-rt-dev faketime radicale gnome-keyring \
        libkf5akonadi-dev libkf5calendarcore-dev akonadi-server akonadi-backend-sqlite kdepim-runtime iproute2
# Only for `make deb` and the checks CI makes of the package and the manual.
PACKAGING_DEBS := dpkg-dev debhelper fakeroot lintian mandoc man-db
DEB_BUILD ?= build-deb
# The readers `make readers` measures the document with; Debian's npm
# conflicts with a nodejs that carries its own, so it is asked for only when
# there is no npm at all.
READER_DEBS := python3-gi gir1.2-ical-3.0 python3-icalendar nodejs \
        $(if $(shell command -v npm),,npm)

.PHONY: all build run demo test test-sanitize test-release fuzz bench bench-eds bench-akonadi deb readers deps deps-packaging deps-readers format format-check clean

all: build

# Configures build folder $(1) with options $(2) once. Our builds treat
# warnings as errors; a folder configured before that option existed is
# configured again.
configure = grep -qs '^TAMSA_WERROR:BOOL=ON' $(1)/CMakeCache.txt || cmake -S . -B $(1) -DTAMSA_WERROR=ON $(2)

# Installs the packages of $(1) that are missing, as root; otherwise names them.
install_debs = command -v dpkg-query >/dev/null || exit 0; \
	missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	[ -z "$$missing" ] && exit 0; \
	if [ "$$(id -u)" = 0 ]; then \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	else \
	  echo "Missing packages; install them with:"; \
	  echo "  sudo apt-get install $$missing"; \
	  exit 1; \
	fi

deps:
	@$(call install_debs,$(DEBS))

deps-packaging:
	@$(call install_debs,$(PACKAGING_DEBS))

deps-readers:
	@$(call install_debs,$(READER_DEBS))

build: deps
	@$(call configure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

# These build the tool alone: the tests are a couple of minutes of compiling
# that a first export does not need. The build talks on standard error there,
# so that standard output holds the document alone.
run:
	@$(MAKE) --no-print-directory build TARGETS=tamsa >&2
	@./tools/run-export $(BUILD)/tamsa

demo:
	@$(MAKE) --no-print-directory build TARGETS=tamsa >&2
	@./tools/demo-export $(BUILD)/tamsa

# The README's table of how three readers take the demo document.
readers: deps-readers
	@$(MAKE) --no-print-directory build >&2
	@./tools/readers-table $(BUILD)/tamsa $(BUILD)/readers

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/render_bench

# The whole run against the calendar service's bare instance query, each
# calendar set in a private session of its own; BENCH_ROUNDS runs of each,
# alternated; BENCH_SETS picks some of the sets.
BENCH_ROUNDS ?= 15
bench-eds: build
	./bench/run-vs-query $(BUILD) $(BENCH_ROUNDS)

# The whole run over the Akonadi store against Akonadi's own full-payload
# fetch of the same collection, in one throwaway Akonadi, alternated.
bench-akonadi: build
	./bench/run-vs-akonadi $(BUILD) $(BENCH_ROUNDS)

test-sanitize: deps
	@$(call configure,$(SANITIZE_BUILD),-DTAMSA_SANITIZE=ON)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The optimised build a packager makes, with RELEASE_CXX (g++ or clang++).
test-release: deps
	@$(call configure,$(RELEASE_BUILD),-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(RELEASE_CXX))
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	ctest --test-dir $(RELEASE_BUILD) --output-on-failure -j $(JOBS)

# Every fuzz target, each run for FUZZ_SECONDS from its committed seeds: the
# target NAME is tests/fuzz/NAME-fuzzer.cpp, seeded from tests/fuzz/NAME-corpus
# (or FUZZ_SEEDS_NAME), given tests/fuzz/NAME.dict when there is one and
# FUZZ_FLAGS_NAME besides FUZZ_FLAGS; a new target is a new source and its
# seeds. What a run finds goes to $(FUZZ_BUILD)/corpus-NAME; the committed
# seeds stay as they are.
FUZZ_TARGETS := $(patsubst tests/fuzz/%-fuzzer.cpp,%,$(wildcard tests/fuzz/*-fuzzer.cpp))
# libical warns on standard error of every line it cannot parse.
FUZZ_FLAGS_reader := -close_fd_mask=2
FUZZ_FLAGS_akonadi := -close_fd_mask=2
FUZZ_FLAGS ?= -max_len=8192 -timeout=20 -rss_limit_mb=4096
# A fixed FUZZ_SEED makes a run repeatable: the same mutations of the same
# seeds, so that what CI finds, `make fuzz FUZZ_SEED=N` finds again.
FUZZ_SEED ?=
fuzz_seeds = $(or $(FUZZ_SEEDS_$(1)),tests/fuzz/$(1)-corpus)
fuzz_run = mkdir -p $(FUZZ_BUILD)/corpus-$(1) && \
	$(FUZZ_BUILD)/$(1)_fuzzer -max_total_time=$(FUZZ_SECONDS) $(if $(FUZZ_SEED),-seed=$(FUZZ_SEED)) \
	  $(FUZZ_FLAGS) $(FUZZ_FLAGS_$(1)) \
	  $(if $(wildcard tests/fuzz/$(1).dict),-dict=tests/fuzz/$(1).dict) \
	  -artifact_prefix=$(FUZZ_BUILD)/$(1)- $(FUZZ_BUILD)/corpus-$(1) $(call fuzz_seeds,$(1))
fuzz: deps
	@$(call configure,$(FUZZ_BUILD),-DCMAKE_CXX_COMPILER=clang++ \
	  -DTAMSA_FUZZ=ON -DTAMSA_SANITIZE=ON -DTAMSA_TESTS=OFF)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzzer)
	$(foreach t,$(FUZZ_TARGETS),$(call fuzz_run,$(t)) && ) true

# The Debian package, built from a copy of the tree in $(DEB_BUILD), where
# dpkg-buildpackage leaves the .deb beside it; the repository's parent stays
# clean. DEB_BUILD_OPTIONS=nocheck skips the tests.
deb: deps deps-packaging
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/tamsa
	tar -cf - --exclude='./build*' --exclude=./.git --exclude='./debian/tamsa' --exclude=./debian/tamsa-store-eds --exclude=./debian/tamsa-store-akonadi --exclude=./debian/tmp --exclude='./debian/.debhelper' . \
	  | tar -xf - -C $(DEB_BUILD)/tamsa
	cd $(DEB_BUILD)/tamsa && dpkg-buildpackage -us -uc -b -j$(JOBS)
	@ls $(DEB_BUILD)/*.deb

# The sources follow .clang-format; `make format` rewrites them so, CI checks.
SOURCES = $(shell git ls-files '*.cpp' '*.h' '*.mm')
format:
	clang-format -i $(SOURCES)
format-check: deps
	@clang-format --dry-run -Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
