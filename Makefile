# Kelvarine: build everything, run the demo, run the tests.
#   make run    build everything and boot the demo image (or IMAGE=FILE) in
#               the emulated Raspberry Pi 2 (or MACHINE=BOARD), showing the
#               console; Ctrl-A x or Ctrl-C ends the emulator, TIMEOUT=SECONDS
#               bounds the run; SEND=FILE sends FILE by YMODEM when the
#               image's serial boot waits for one
#   make test   build everything and run all tests
#   make bench  instruction counts to kernel entry and the loader's size
#   make sdcard write build/sdcard.img (or SDCARD=FILE), a card for every Pi
#               with the firmware and the demo image (or IMAGE=FILE), once
#               the image has passed kelvarine-mkimage --verify; an existing
#               file that is no card of ours only with FORCE=1;
#               SERIALBOOT=SECONDS: the demo image waiting that long for an
#               image sent over the serial line, SERIALBOOT=forever: a
#               receiver image without modules
#   make send   IMAGE=FILE PORT=DEVICE: kelvarine-send, the image sent to
#               a board waiting for it, then its console
#   make debug  as make run, stopped at the first instruction for `make gdb`
#   make gdb    gdb-multiarch with the loader's symbols, attached to it
#   make install  kelvarine-mkimage, kelvarine-plan, kelvarine-run,
#               kelvarine-sdcard, kelvarine-send and the loader into PREFIX
#               (default /usr/local)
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
# A make variable as one shell word, whatever it holds (blanks, quotes).
quote = '$(subst ','\'',$(1))'
# The image of make run and make debug: the demo's, or the one given.
RUN_IMAGE   = $(if $(IMAGE),$(call quote,$(IMAGE)),--demo)
# The runner's options of make run and make debug, in one place.
RUN_ARGS    = --machine $(call quote,$(MACHINE)) \
              $(if $(TIMEOUT),--timeout $(call quote,$(TIMEOUT))) \
              $(if $(SEND),--send $(call quote,$(SEND))) $(RUN_IMAGE)
RUNNER     := $(PYTHON) tests/boot/run_image.py

FUZZ_SECONDS ?= 60

.PHONY: all deps host arm fuzz-build test unit-test fuzz-replay boot-test \
        make-test run bench fuzz clean demo-image firmware sdcard debug gdb \
        install send

all: host arm

deps:
	@tools/install-deps

# One build at a time in a build tree: a make that builds while another
# does waits for it (a lock on the tree), and says so. The lock is taken
# once per make, on a descriptor the makes and builds it starts inherit.
BUILD_LOCK = $(BUILD)/.build-lock
define locked
	@mkdir -p $(BUILD); \
	if [ -z "$$KELVARINE_BUILD_LOCKED" ]; then \
	    export KELVARINE_BUILD_LOCKED=1; exec 9>$(BUILD_LOCK); \
	    flock -n 9 || { echo "[make] another make is building in $(BUILD):" \
	                        "waiting for it"; flock 9; }; fi; \
	$(1)
endef

# Each build tree is configured once; from then on its own build runs CMake
# again when a CMakeLists.txt changes.
$(BUILD)/host/Makefile: | deps
	$(call locked,cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug >/dev/null)

$(BUILD)/arm/Makefile: | deps
	$(call locked,cmake -S . -B $(BUILD)/arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null)

host: deps $(BUILD)/host/Makefile
	$(call locked,cmake --build $(BUILD)/host -j $(JOBS))

arm: deps $(BUILD)/arm/Makefile
	$(call locked,cmake --build $(BUILD)/arm -j $(JOBS))

# The fuzz harnesses: clang with ASan and UBSan, a configuration of its own.
$(BUILD)/fuzz/Makefile: | deps
	$(call locked,CC=clang CXX=clang++ cmake -S tests/fuzz -B $(BUILD)/fuzz >/dev/null)

fuzz-build: deps $(BUILD)/fuzz/Makefile
	$(call locked,cmake --build $(BUILD)/fuzz -j $(JOBS))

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
	$(call locked,$(MAKE) $(1) >$(BUILD)/build.log.$$$$ 2>&1; status=$$?; \
	[ $$status = 0 ] || cat $(BUILD)/build.log.$$$$; \
	mv -f $(BUILD)/build.log.$$$$ $(BUILD)/build.log; [ $$status = 0 ])
endef

run: deps
	$(call quiet_build,host arm)
	@$(RUNNER) $(RUN_ARGS)

bench: host arm
	$(PYTHON) tests/boot/bench.py

demo-image: host arm
	@$(PYTHON) tests/boot/demo.py --image $(DEMO_IMAGE) \
	    $(if $(SERIALBOOT),--serialboot $(call quote,$(SERIALBOOT)))

firmware: deps
	@tools/fetch-firmware $(FIRMWARE)

# The card writer checks the image with the image tool's --verify and
# fetches the firmware where it is missing; the card is written to a
# temporary file and renamed, so a failure keeps the previous one.
# SERIALBOOT= makes the card's image (the demo's, or a receiver's).
ifneq ($(and $(IMAGE),$(SERIALBOOT),$(filter sdcard,$(MAKECMDGOALS))),)
$(error SERIALBOOT= writes the demo image or a receiver on the card, not \
IMAGE=$(IMAGE): give your own image kelvarine-mkimage --cmdline \
"-serialboot=SECONDS" (or "-serialboot") and write it with make sdcard IMAGE=)
endif
SDCARD_ARGS = $(call quote,$(BOOT_IMAGE)) -o $(call quote,$(SDCARD)) \
              --firmware $(FIRMWARE) --mkimage $(MKIMAGE) $(if $(FORCE),--force)

sdcard: deps
	$(call quiet_build,$(if $(IMAGE),host,demo-image))
	@tools/make-sdcard $(SDCARD_ARGS)

debug: deps
	$(call quiet_build,host arm)
	@$(RUNNER) --debug $(call quote,$(DEBUG_PORT)) --symbols $(LOADER_ELF) \
	    $(RUN_ARGS)

# gdb cannot follow the loader on a board whose cores start in AArch64:
# the runner's check says so, and what comes nearest.
gdb: deps
	$(call quiet_build,arm)
	@$(RUNNER) --check-stub $(call quote,$(DEBUG_PORT)) --symbols $(LOADER_ELF)
	@gdb-multiarch -q $(LOADER_ELF) -ex "target remote 127.0.0.1:$(DEBUG_PORT)"

# What make install puts where. The image tool finds its planner beside
# itself and the loader under ../share/kelvarine from there; kelvarine-run
# finds its runner, the entry shim and the AArch64 stub there, and
# kelvarine-sdcard the firmware fetch; kelvarine-send finds the image tool
# beside itself.
BIN_DIR    = $(call quote,$(DESTDIR)$(PREFIX)/bin)
SHARE_DIR  = $(call quote,$(DESTDIR)$(PREFIX)/share/kelvarine)
INSTALL_BIN    := $(MKIMAGE) $(BUILD)/host/tools/kelvarine-plan tools/kelvarine-run \
                  tools/kelvarine-send
INSTALL_PYTHON := tests/boot/run_image.py tests/boot/boot_harness.py \
                  tests/boot/emulator.py tests/boot/arm_build.py \
                  tests/boot/serial_send.py tests/common/shared.py

install: host arm
	@KELVARINE_BOOT_BUILD=$(BUILD)/boot $(PYTHON) tests/boot/arm_build.py \
	    >$(BUILD)/entry-programs
	install -d $(BIN_DIR) $(SHARE_DIR)/python
	install -m 755 $(INSTALL_BIN) $(BIN_DIR)
	install -m 755 tools/make-sdcard $(BIN_DIR)/kelvarine-sdcard
	install -m 755 tools/fetch-firmware $(SHARE_DIR)
	install -m 644 $(LOADER_ELF) $$(cat $(BUILD)/entry-programs) $(SHARE_DIR)
	install -m 644 $(INSTALL_PYTHON) $(SHARE_DIR)/python

# The image checked with this tree's image tool, then sent to the board on
# PORT; the board's console follows.
send: deps
	@[ -n $(call quote,$(IMAGE)) ] && [ -n $(call quote,$(PORT)) ] || { echo "make send IMAGE=FILE" \
	    "PORT=DEVICE (the board's serial line, /dev/ttyUSB0 say)" >&2; exit 2; }
	$(call quiet_build,host)
	@tools/kelvarine-send --mkimage $(MKIMAGE) $(call quote,$(IMAGE)) \
	    $(call quote,$(PORT))

fuzz: fuzz-build
	$(PYTHON) tests/fuzz/fuzz.py run $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
