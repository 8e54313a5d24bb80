# Kelvarine: build everything, run the demo, run the tests.
#   make run    build everything and boot the demo image in the emulated
#               Raspberry Pi 2, showing the console
#   make test   build everything and run all tests
#   make bench  instruction counts to kernel entry and the loader's size

BUILD   ?= build
JOBS    ?= $(shell nproc)
PYTHON  := /usr/bin/python3
# The CMake builds are sub-makes: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory

.PHONY: all deps host arm test unit-test boot-test run bench clean

all: host arm

deps:
	@tools/install-deps

# Each build tree is configured once; from then on its own build runs CMake
# again when a CMakeLists.txt changes.
$(BUILD)/host/Makefile: | deps
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug >/dev/null

$(BUILD)/arm/Makefile: | deps
	cmake -S . -B $(BUILD)/arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null

host: deps $(BUILD)/host/Makefile
	@cmake --build $(BUILD)/host -j $(JOBS)

arm: deps $(BUILD)/arm/Makefile
	@cmake --build $(BUILD)/arm -j $(JOBS)

test: unit-test boot-test

unit-test: host
	ctest --test-dir $(BUILD)/host --output-on-failure -j $(JOBS)

boot-test: host arm
	$(PYTHON) -m pytest -q -n $(JOBS) tests/payloads tests/boot

run: host arm
	@$(PYTHON) tests/boot/demo.py

bench: host arm
	$(PYTHON) tests/boot/bench.py

clean:
	rm -rf $(BUILD)
