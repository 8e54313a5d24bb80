# Kelvarine: build everything, run the demo, run the tests.
#   make run    build everything and boot the demo image in the emulated
#               Raspberry Pi 2, showing the console
#   make test   build everything and run all tests
#   make bench  instruction counts to kernel entry and the loader's size
#   make fuzz   every fuzz harness for FUZZ_SECONDS (default 60), all at once

BUILD   ?= build
JOBS    ?= $(shell nproc)
PYTHON  := /usr/bin/python3
FUZZ_SECONDS ?= 60

.PHONY: all deps host arm fuzz-build test unit-test fuzz-replay boot-test run \
        bench fuzz clean

all: host arm

deps:
	@tools/install-deps

host: deps
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)/host -j $(JOBS)

arm: deps
	cmake -S . -B $(BUILD)/arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null
	cmake --build $(BUILD)/arm -j $(JOBS)

# The fuzz harnesses: clang with ASan and UBSan, a configuration of its own.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S tests/fuzz -B $(BUILD)/fuzz >/dev/null
	cmake --build $(BUILD)/fuzz -j $(JOBS)

test: unit-test fuzz-replay boot-test

unit-test: host
	ctest --test-dir $(BUILD)/host --output-on-failure -j $(JOBS)

fuzz-replay: fuzz-build
	$(PYTHON) tests/fuzz/fuzz.py replay $(BUILD)/fuzz

boot-test: host arm
	$(PYTHON) -m pytest -q -n $(JOBS) tests/payloads tests/boot

run: host arm
	$(PYTHON) tests/boot/demo.py

bench: host arm
	$(PYTHON) tests/boot/bench.py

fuzz: fuzz-build
	$(PYTHON) tests/fuzz/fuzz.py run $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
