# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# ccache finds the objects of an earlier build wherever this checkout lies.
export CCACHE_BASEDIR ?= $(CURDIR)

# The sanitizer run: the core's test programs (and the command-line program they drive) built with
# AddressSanitizer and UndefinedBehaviorSanitizer in their own folder; no window, no browser, no
# benchmarks. Any report fails the test that caused it.
SAN_FLAGS = -DVESTREL_SANITIZE=ON -DVESTREL_DESKTOP=OFF -DVESTREL_BENCH=OFF
SAN_SKIP = ^(page_.*|.*_with_stand_in_core|check_layers)$$
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
          LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fixtures/lsan.supp \
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: deps configure build run test sanitize clean

deps:
	./scripts/install-deps

configure:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) sanitize

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja $(SAN_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	$(SAN_ENV) ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -E '$(SAN_SKIP)'

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
