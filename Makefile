# A thin front over CMake. `make run` exports the calendar, `make demo` a
# throwaway one, `make test` runs every test; they install the Debian
# packages they lack when run as root.

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

DEBS := cmake make g++ pkg-config libicu-dev libgtest-dev libgmock-dev \
        libbenchmark-dev libical-dev libecal2.0-dev evolution-data-server dbus dbus-bin \
        clang libclang-rt-dev

.PHONY: all build run demo test test-sanitize fuzz bench bench-eds deps clean

all: build

deps:
	@command -v dpkg-query >/dev/null || exit 0; \
	missing=$$(for p in $(DEBS); do \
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

build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# The build talks on standard error there, so that standard output holds the
# document alone.
run:
	@$(MAKE) --no-print-directory build >&2
	@./tools/run-export $(BUILD)/tamsa

demo:
	@$(MAKE) --no-print-directory build >&2
	@./tools/demo-export $(BUILD)/tamsa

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

test-sanitize: deps
	@[ -f $(SANITIZE_BUILD)/CMakeCache.txt ] || cmake -S . -B $(SANITIZE_BUILD) -DTAMSA_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The fuzz target, run for FUZZ_SECONDS from the seed corpus; what it finds
# new goes to $(FUZZ_BUILD)/corpus, the committed seeds stay as they are.
fuzz: deps
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAMSA_FUZZ=ON -DTAMSA_SANITIZE=ON -DTAMSA_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target document_fuzzer
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/document_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=20 \
	  -rss_limit_mb=4096 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus tests/fuzz/corpus

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
