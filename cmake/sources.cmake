# The loader's sources, shared by the target build and the host unit tests.
#
# Portable sources: every .cc in the loader's directories, except files whose
# name ends in _hw.cc (they touch the CPU or the C library's system calls and
# exist only on the target). Assembly (.S) is target-only as well.
set(KELVARINE_SRC_DIRS
  ${PROJECT_SOURCE_DIR}/server/src
  ${PROJECT_SOURCE_DIR}/server/src/ARCH-arm
  ${PROJECT_SOURCE_DIR}/server/src/platform
  ${PROJECT_SOURCE_DIR}/uart/src
  ${PROJECT_SOURCE_DIR}/cxx/lib/io/src
  ${PROJECT_SOURCE_DIR}/cxx/lib/base/src)

set(KELVARINE_PORTABLE_SOURCES)
set(KELVARINE_TARGET_SOURCES)
foreach(dir ${KELVARINE_SRC_DIRS})
  file(GLOB cc CONFIGURE_DEPENDS ${dir}/*.cc)
  file(GLOB hw CONFIGURE_DEPENDS ${dir}/*_hw.cc ${dir}/*.S)
  if(hw)
    list(REMOVE_ITEM cc ${hw})
  endif()
  list(APPEND KELVARINE_PORTABLE_SOURCES ${cc})
  list(APPEND KELVARINE_TARGET_SOURCES ${hw})
endforeach()
set(KELVARINE_INCLUDE_DIRS ${KELVARINE_SRC_DIRS})

# The build stamp of the banner: "#<build number> <date>, <compiler>".
execute_process(COMMAND git rev-list --count HEAD
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE KELVARINE_BUILD_NUMBER
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT KELVARINE_BUILD_NUMBER)
  set(KELVARINE_BUILD_NUMBER 0)
endif()
execute_process(COMMAND env LC_ALL=C date "+%a %b %e %H:%M:%S %Z %Y"
                OUTPUT_VARIABLE KELVARINE_BUILD_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -v
                ERROR_VARIABLE compiler_v OUTPUT_QUIET)
string(REGEX MATCH "gcc version [^\n]*" KELVARINE_BUILD_TOOLS "${compiler_v}")
string(STRIP "${KELVARINE_BUILD_TOOLS}" KELVARINE_BUILD_TOOLS)
set(KELVARINE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(WRITE ${KELVARINE_GENERATED_DIR}/build_stamp.h.in
  "#pragma once\n#define KELVARINE_BUILD_STAMP \"#@KELVARINE_BUILD_NUMBER@ @KELVARINE_BUILD_DATE@, @KELVARINE_BUILD_TOOLS@\"\n")
configure_file(${KELVARINE_GENERATED_DIR}/build_stamp.h.in
               ${KELVARINE_GENERATED_DIR}/build_stamp.h @ONLY)
list(APPEND KELVARINE_INCLUDE_DIRS ${KELVARINE_GENERATED_DIR})
