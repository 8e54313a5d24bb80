# Kelvarine: build everything, run the demo, run the tests.
#   make run    build everything and boot the demo image in the emulated
#               Raspberry Pi 2, showing the console
#   make test   build everything and run all tests
#   make bench  instruction counts to kernel entry and the loader's size
#   make sdcard write build/sdcard.img, a card for every Pi with the
#               firmware and the demo image (or IMAGE=FILE)
#   make debug  the demo image (or IMAGE=FILE) in the emulated Raspberry
#               Pi 2, stopped at its first instruction for `make gdb`
#   make gdb    gdb-multiarch with the loader's symbols, attached to it
#   make fuzz   every fuzz harness for FUZZ_SECONDS (default 60), all at once

BUILD   ?= build
JOBS    ?= $(shell nproc)
PYTHON  := /usr/bin/python3
# The CMake builds are sub-makes: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory

DEMO_IMAGE := $(BUILD)/demo.img
BOOT_IMAGE  = $(or $(IMAGE),$(DEMO_IMAGE))
FIRMWARE   := $(BUILD)/firmware
DEBUG_PORT ?= 1234
LOADER_ELF := $(BUILD)/arm/server/kelvarine.elf

FUZZ_SECONDS ?= 60

.PHONY: all deps host arm fuzz-build test unit-test fuzz-replay boot-test \
        make-test run bench fuzz clean demo-image firmware sdcard debug gdb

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

# The fuzz harnesses: clang with ASan and UBSan, a configuration of its own.
$(BUILD)/fuzz/Makefile: | deps
	CC=clang CXX=clang++ cmake -S tests/fuzz -B $(BUILD)/fuzz >/dev/null

fuzz-build: deps $(BUILD)/fuzz/Makefile
	@cmake --build $(BUILD)/fuzz -j $(JOBS)

test: unit-test fuzz-replay boot-test make-test

unit-test: host
	ctest --test-dir $(BUILD)/host --output-on-failure -j $(JOBS)

fuzz-replay: fuzz-build
	$(PYTHON) tests/fuzz/fuzz.py replay $(BUILD)/fuzz

boot-test: host arm
	$(PYTHON) -m pytest -q -n $(JOBS) tests/payloads tests/boot

make-test: host arm firmware
	$(PYTHON) -m pytest -q -n $(JOBS) tests/make

# The demo's console alone: the build's own output goes to a log, shown only
# if the build fails.
run: deps
	@mkdir -p $(BUILD)
	@$(MAKE) host arm >$(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; exit 1; }
	@$(PYTHON) tests/boot/demo.py

bench: host arm
	$(PYTHON) tests/boot/bench.py

demo-image: host arm
	@$(PYTHON) tests/boot/demo.py --image $(DEMO_IMAGE)

firmware: deps
	@tools/fetch-firmware $(FIRMWARE)

sdcard: firmware $(if $(IMAGE),,demo-image)
	@tools/make-sdcard --firmware $(FIRMWARE) --image $(BOOT_IMAGE) \
	    -o $(BUILD)/sdcard.img

debug: $(if $(IMAGE),deps,demo-image)
	@echo "Stopped at the first instruction; in another terminal: make gdb"
	@echo "(Ctrl-A x ends the emulator, Ctrl-A c switches to its monitor)"
	@qemu-system-arm -M raspi2b -display none -no-reboot -bios $(BOOT_IMAGE) \
	    -serial mon:stdio -S -gdb tcp:127.0.0.1:$(DEBUG_PORT)

gdb: arm
	@gdb-multiarch -q $(LOADER_ELF) -ex "target remote 127.0.0.1:$(DEBUG_PORT)"

fuzz: fuzz-build
	$(PYTHON) tests/fuzz/fuzz.py run $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
