# Kelvarine: build everything, run the demo, run the tests.
#   make run    build everything and boot the demo image (or IMAGE=FILE) in
#               the emulated Raspberry Pi 2 (or MACHINE=BOARD), showing the
#               console; Ctrl-A x ends the emulator; SEND=FILE sends FILE
#               by YMODEM when the image's serial boot waits for one
#   make test   build everything and run all tests
#   make bench  instruction counts to kernel entry and the loader's size
#   make sdcard write build/sdcard.img (or SDCARD=FILE), a card for every Pi
#               with the firmware and the demo image (or IMAGE=FILE), once
#               the image has passed kelvarine-mkimage --verify;
#               SERIALBOOT=SECONDS: the demo image waiting that long for an
#               image sent over the serial line, SERIALBOOT=forever: a
#               receiver image without modules
#   make send   IMAGE=FILE PORT=DEVICE: kelvarine-send, the image sent to
#               a board waiting for it, then its console
#   make debug  as make run, stopped at the first instruction for `make gdb`
#   make gdb    gdb-multiarch with the loader's symbols, attached to it
#   make install  kelvarine-mkimage, kelvarine-plan, kelvarine-send and the
#               loader into PREFIX (default /usr/local)
#   make fuzz   every fuzz harness for FUZZ_SECONDS (default 60), all at once

BUILD   ?= build
JOBS    ?= $(shell nproc)
PYTHON  := /usr/bin/python3
# The CMake builds are sub-makes: no "Entering directory" lines from them.
MAKEFLAGS += --no-print-directory

DEMO_IMAGE := $(BUILD)/demo.img
BOOT_IMAGE  = $(or $(IMAGE),$(DEMO_IMAGE))
FIRMWARE   := $(BUILD)/firmware
SDCARD     ?= $(BUILD)/sdcard.img
MACHINE    ?= raspi2b
DEBUG_PORT ?= 1234
LOADER_ELF := $(BUILD)/arm/server/kelvarine.elf
MKIMAGE    := $(BUILD)/host/tools/kelvarine-mkimage
PREFIX     ?= /usr/local
# The image of make run and make debug: the demo's, or the one given.
RUN_IMAGE   = $(if $(IMAGE),$(IMAGE),--demo)

FUZZ_SECONDS ?= 60

.PHONY: all deps host arm fuzz-build test unit-test fuzz-replay boot-test \
        make-test run bench fuzz clean demo-image firmware sdcard debug gdb \
        install send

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

# The console alone: the build's own output goes to a log, shown only if the
# build fails. Each build writes a log of its own and renames it into place,
# so that builds side by side (make run, make debug, make gdb) never show a
# log cut short by another.
define quiet_build
	@mkdir -p $(BUILD)
	@log=$(BUILD)/build.log.$$$$; \
	$(MAKE) $(1) >$$log 2>&1 || { cat $$log; mv -f $$log $(BUILD)/build.log; exit 1; }; \
	mv -f $$log $(BUILD)/build.log
endef

run: deps
	$(call quiet_build,host arm)
	@$(PYTHON) tests/boot/run_image.py --machine $(MACHINE) $(RUN_IMAGE) \
	    $(if $(SEND),--send $(SEND))

bench: host arm
	$(PYTHON) tests/boot/bench.py

demo-image: host arm
	@$(PYTHON) tests/boot/demo.py --image $(DEMO_IMAGE) \
	    $(if $(SERIALBOOT),--serialboot $(SERIALBOOT))

firmware: deps
	@tools/fetch-firmware $(FIRMWARE)

# Only an image that passes --verify goes on a card; the card is written to
# a temporary file and renamed, so a failure keeps the previous one.
# SERIALBOOT= makes the card's image (the demo's, or a receiver's).
ifneq ($(and $(IMAGE),$(SERIALBOOT),$(filter sdcard,$(MAKECMDGOALS))),)
$(error SERIALBOOT= writes the demo image or a receiver on the card, not \
IMAGE=$(IMAGE): give your own image kelvarine-mkimage --cmdline \
"-serialboot=SECONDS" (or "-serialboot") and write it with make sdcard IMAGE=)
endif
sdcard: firmware $(if $(IMAGE),host,demo-image)
	@$(MKIMAGE) -q --verify $(BOOT_IMAGE)
	@tools/make-sdcard --firmware $(FIRMWARE) --image $(BOOT_IMAGE) -o $(SDCARD)

debug: deps
	$(call quiet_build,host arm)
	@$(PYTHON) tests/boot/run_image.py --machine $(MACHINE) \
	    --debug $(DEBUG_PORT) $(RUN_IMAGE)

gdb: deps
	$(call quiet_build,arm)
	@$(PYTHON) tests/boot/run_image.py --check-stub $(DEBUG_PORT)
	@gdb-multiarch -q $(LOADER_ELF) -ex "target remote 127.0.0.1:$(DEBUG_PORT)"

# The tool finds its planner beside itself and the loader under
# ../share/kelvarine from there; kelvarine-send finds the tool beside itself.
install: host arm
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/kelvarine
	install -m 755 $(MKIMAGE) $(BUILD)/host/tools/kelvarine-plan \
	    tools/kelvarine-send $(DESTDIR)$(PREFIX)/bin
	install -m 644 $(LOADER_ELF) $(DESTDIR)$(PREFIX)/share/kelvarine/kelvarine.elf

# The image checked with this tree's image tool, then sent to the board on
# PORT; the board's console follows.
send: deps
	@[ -n "$(IMAGE)" ] && [ -n "$(PORT)" ] || { echo "make send IMAGE=FILE" \
	    "PORT=DEVICE (the board's serial line, /dev/ttyUSB0 say)" >&2; exit 2; }
	$(call quiet_build,host)
	@tools/kelvarine-send --mkimage $(MKIMAGE) $(IMAGE) $(PORT)

fuzz: fuzz-build
	$(PYTHON) tests/fuzz/fuzz.py run $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
