# A thin front over CMake. `make run` exports the calendar, `make demo` a
# throwaway one, `make test` runs every test; they install the Debian
# packages they lack when run as root.

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

DEBS := cmake make g++ pkg-config libicu-dev libgtest-dev libgmock-dev \
        libbenchmark-dev libecal2.0-dev evolution-data-server dbus dbus-bin

.PHONY: all build run demo test test-sanitize deps clean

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

test-sanitize: deps
	@[ -f $(SANITIZE_BUILD)/CMakeCache.txt ] || cmake -S . -B $(SANITIZE_BUILD) -DTAMSA_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
