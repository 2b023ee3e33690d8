# Registers one CTest entry per GoogleTest suite of a test program, run at
# build time after the program links. One entry a suite, not a case: every
# entry starts the program anew, and on a busy machine starting it costs more
# than most cases.
#   cmake -D TEST_EXECUTABLE=... -D TEST_PREFIX=... -D CTEST_FILE=... -P gtest_suites.cmake
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${status}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end in a dot, before any
  # comment on a typed suite's parameter.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND entries
      "add_test([=[${TEST_PREFIX}${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${entries}")
