# cmake -DREADELF=... -DNM=... -DLIBRARY=... [-DENTRY=...] -P check_interface.cmake
# Fails, showing what it found, unless the library defines exactly one
# dynamic symbol, its entry point ENTRY (VSTPluginMain unless given), and
# needs only libc.so.6, libm.so.6 and the dynamic loader.
cmake_minimum_required(VERSION 3.25)

foreach(var READELF NM LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
if(NOT DEFINED ENTRY)
  set(ENTRY VSTPluginMain)
endif()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library at ${LIBRARY}")
endif()

execute_process(COMMAND ${NM} -D --defined-only "${LIBRARY}"
                RESULT_VARIABLE nmResult OUTPUT_VARIABLE nmOut ERROR_VARIABLE nmErr)
if(NOT nmResult EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${nmErr}")
endif()
string(REPLACE "\n" ";" nmLines "${nmOut}")
set(defined "")
foreach(line IN LISTS nmLines)
  # "address type name"; the name is the last field.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT defined STREQUAL "${ENTRY}")
  message(FATAL_ERROR "defined dynamic symbols of ${LIBRARY} should be only ${ENTRY}; "
                      "found: [${defined}]\n${nmOut}")
endif()

execute_process(COMMAND ${READELF} -d -W "${LIBRARY}"
                RESULT_VARIABLE reResult OUTPUT_VARIABLE reOut ERROR_VARIABLE reErr)
if(NOT reResult EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}: ${reErr}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" neededLines "${reOut}")
set(needed "")
set(unexpected "")
foreach(line IN LISTS neededLines)
  string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" lib "${line}")
  list(APPEND needed "${lib}")
  if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-zA-Z0-9_.]*\\.so\\.[0-9]+)$")
    list(APPEND unexpected "${lib}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${LIBRARY} needs libraries beyond libc, libm and the loader: "
                      "[${unexpected}] (all needed: [${needed}])")
endif()
if(NOT "libc.so.6" IN_LIST needed)
  message(FATAL_ERROR "${LIBRARY} does not name libc.so.6 among [${needed}]; "
                      "dynamic section:\n${reOut}")
endif()
message(STATUS "${LIBRARY}: defines [${defined}], needs [${needed}]")
