# Writes the loader's build stamp header: "#<build number> <date>, <tools>".
# Run as a script on every build:
#   cmake -DOUT=<header> -DSOURCE_DIR=<tree> -DTOOLS=<text> -P build_stamp.cmake
# The build number is the count of commits up to HEAD; the date is
# SOURCE_DATE_EPOCH if set, else the time of the last commit, in UTC. Two
# builds of one commit thus carry the same stamp, wherever and whenever they
# are made. Outside a git tree the number is 0 and the date the epoch.
# The header is only rewritten when its text changes, so that an unchanged
# stamp rebuilds nothing.

function(git_output var)
  execute_process(COMMAND git ${ARGN}
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(out "")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

git_output(build_number rev-list --count HEAD)
if(NOT build_number MATCHES "^[0-9]+$")
  set(build_number 0)
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  git_output(epoch log -1 --format=%ct)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  set(epoch 0)
endif()
execute_process(COMMAND env LC_ALL=C TZ=UTC date -u -d @${epoch}
                        "+%a %b %e %H:%M:%S %Z %Y"
                OUTPUT_VARIABLE build_date RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build stamp: date cannot format ${epoch}")
endif()

set(text "#pragma once\n#define KELVARINE_BUILD_STAMP \"#${build_number} ${build_date}, ${TOOLS}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
