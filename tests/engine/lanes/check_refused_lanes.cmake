# Compiles refused_lanes.cpp once per case (-fsyntax-only, with the build's
# compiler and instruction flags) and requires: case 0 compiles; every other
# case fails with an error on the line after its "#elif CASE == n", the use
# that mixes the types up.
#
#   cmake -DCXX=... -DFLAGS="a;b" -DSOURCE_DIR=... -DFILE=... -P check_refused_lanes.cmake

# case | what is mixed up
set(cases
  "1|a Pair added to a Quad"
  "2|a Quad made from a Pair"
  "3|a Quad comparison choosing between Pairs"
  "4|a Pair comparison choosing between Quads"
  "5|a Quad in a Pair's fused step"
  "6|the minimum of a Quad and a Pair"
  "7|a Pair compared with a Quad"
  "8|a comparison's lanes used as one truth value"
  "9|a Quad taken as a float"
  "10|a Pair stored as a Quad"
  "11|a Quad added to a Pair in place")

include(${CMAKE_CURRENT_LIST_DIR}/../compile_case.cmake)

# The line of each case's use: the line after its "#elif CASE == n".
file(STRINGS ${FILE} lines)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^#elif CASE == ([0-9]+)$")
    math(EXPR use_${CMAKE_MATCH_1} "${number} + 1")
  endif()
endforeach()

compile_case(0 rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the right uses do not compile:\n${out}")
endif()

get_filename_component(name ${FILE} NAME)
set(failed "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 number)
  list(GET fields 1 what)
  if(NOT DEFINED use_${number})
    string(APPEND failed "case ${number} (${what}) has no \"#elif CASE == ${number}\" in ${name}\n")
    continue()
  endif()
  compile_case(${number} rc out)
  if(rc EQUAL 0)
    string(APPEND failed "case ${number} (${what}) compiled\n")
    continue()
  endif()
  string(FIND "${out}" "${name}:${use_${number}}:" at)
  if(at EQUAL -1)
    string(APPEND failed "case ${number} (${what}) was refused, but not on line ${use_${number}}:\n${out}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
