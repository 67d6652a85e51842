# Entry points: `make run` and `make test` (see README.md).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/ledgerwick

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bench/run-all $(BUILD_DIR)

# Each fuzz target for FUZZ_SECONDS on its seed corpus, one after another; stops at the
# first crash and leaves the input that caused it under $(BUILD_DIR)/fuzz/work/<target>/crashes.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= csv xlsx money dates body
fuzz: deps
	tests/fuzz/build.sh $(BUILD_DIR)/fuzz
	for t in $(FUZZ_TARGETS); do tests/fuzz/run.sh $$t $(BUILD_DIR)/fuzz $(FUZZ_SECONDS) || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
