# The loader's layers as CMake object libraries, one per source folder.
#
# Bottom to top: register blocks and UART drivers (uart/), the output streams
# (cxx/lib/), the generic core (server/src/), the ARM layer
# (server/src/ARCH-arm/) and the Raspberry Pi platform (server/src/platform/).
# A layer's include directories are its own folder and, through DEPENDS,
# those of the layers below it; nothing points up. Where a lower layer must
# reach a higher one at run time it does so through an interface it declares
# itself (Platform_base, reboot_arch).
#
# Sources that touch the CPU, the devices or the linker's symbols are
# listed as HW sources: the target builds them; the host build leaves them
# out and the unit tests link the simulated machine of tests/sim in their
# place.
#
# Object libraries, so that everything listed is linked: the platform
# registers itself through a linker section that nothing refers to.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

if(CMAKE_CROSSCOMPILING)
  # Source paths in assertion texts and debug information relative to the
  # source tree, so that the loader's bytes do not depend on where the tree
  # lies. For every target of the cross build (the test payloads too); the
  # compiler passes only -fdebug-prefix-map on to the assembler.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
  # Built for size: most of the loader runs once per boot. The sources a
  # layer lists as FAST, the boot's hot path (console output, the moves of
  # module data, the reads of ELF headers), are built for speed.
  set(KELVARINE_LAYER_OPTIONS -Os -g -Wall -Wextra -Wno-unused-parameter
      $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  set(KELVARINE_FAST_OPTIONS -O2)
else()
  # 32-bit, so that unsigned long and pointers are as wide as on the target;
  # assertion texts name the sources as the board's do, so that the plan
  # prints the board's line.
  set(KELVARINE_LAYER_OPTIONS -m32 -g -O1 -Wall -Wextra -Wno-unused-parameter
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endif()

# kelvarine_layer(NAME [THUMB] SOURCES <files> [HW <files>] [FAST <files>]
#                 [ARM <files>] [DEPENDS <layers>] [INCLUDES <directories>])
# Files are relative to the calling folder; FAST names those of SOURCES and
# HW that the target builds for speed; with THUMB the target builds the
# layer's SOURCES in Thumb state, whose code is about a third smaller,
# except the FAST ones and those ARM names (code that runs often enough per
# boot for Thumb's longer instruction sequences to count); HW sources stay
# in ARM state (on the ARM1176, Thumb has no CP15 accesses); INCLUDES
# (default: the calling folder) are what the layer shows to itself and to
# the layers above it.
function(kelvarine_layer name)
  cmake_parse_arguments(L "THUMB" "" "SOURCES;HW;FAST;ARM;DEPENDS;INCLUDES"
                        ${ARGN})
  set(src ${L_SOURCES})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND src ${L_HW})
  endif()
  if(NOT L_INCLUDES)
    set(L_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} OBJECT ${src})
  target_include_directories(${name} PUBLIC ${L_INCLUDES})
  target_compile_options(${name} PRIVATE ${KELVARINE_LAYER_OPTIONS})
  if(CMAKE_CROSSCOMPILING AND L_THUMB)
    foreach(f ${L_SOURCES})
      if(NOT f IN_LIST L_FAST AND NOT f IN_LIST L_ARM)
        set_property(SOURCE ${f} APPEND PROPERTY COMPILE_OPTIONS -mthumb)
      endif()
    endforeach()
  endif()
  if(CMAKE_CROSSCOMPILING AND L_FAST)
    set_property(SOURCE ${L_FAST} APPEND PROPERTY COMPILE_OPTIONS
                 ${KELVARINE_FAST_OPTIONS})
  endif()
  if(L_DEPENDS)
    target_link_libraries(${name} PUBLIC ${L_DEPENDS})
  endif()
endfunction()
