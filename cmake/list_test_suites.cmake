# Run after a test binary links (cmake -P): lists the GoogleTest suites the binary holds
# among the tests that EXCLUDE (a GoogleTest pattern) leaves, one CTest entry each, into
# OUTPUT as a CMake list that add_test_suites.cmake reads at ctest time.
#   cmake -DBINARY=... -DEXCLUDE=... -DOUTPUT=... -P list_test_suites.cmake
execute_process(
  COMMAND "${BINARY}" --gtest_list_tests "--gtest_filter=-${EXCLUDE}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "Listing the tests of ${BINARY} failed (${result}):\n${listing}${errors}")
endif()

# A suite's line is its name and a dot, then, for a typed suite, a comment naming its
# type ("Suite/0.  # TypeParam = int"); its tests follow indented. Lines printed before
# the listing (gtest_main's greeting) hold a space before any dot.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(JOIN suites "\n  " body)
file(WRITE "${OUTPUT}.new" "set(osmira_suites\n  ${body})\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
