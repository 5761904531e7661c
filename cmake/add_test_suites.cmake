# Included at ctest time by the file osmira_test_suites() generates: one CTest entry per
# GoogleTest suite that list_test_suites.cmake found in the binary. Its inputs:
#   osmira_binary       the test binary
#   osmira_suite_list   the binary's list of suites (absent until it is built)
#   osmira_suite_lists  the folder holding every binary's list
#   osmira_qualifier    what tells apart a suite whose name another binary also has
#   osmira_exclude      the GoogleTest pattern of the tests that have entries elsewhere
#   osmira_properties   the entries' test properties (name value ...)
if(NOT EXISTS "${osmira_suite_list}")
  get_filename_component(osmira_target "${osmira_binary}" NAME)
  add_test("${osmira_target}_NOT_BUILT" "${osmira_target}_NOT_BUILT")
  return()
endif()

# Two binaries may each hold a suite of one name: those entries carry their binary's
# qualifier, so that every entry name stays unique and says what it runs.
file(GLOB osmira_lists "${osmira_suite_lists}/*.cmake")
list(REMOVE_ITEM osmira_lists "${osmira_suite_list}")
set(osmira_elsewhere "")
foreach(osmira_list IN LISTS osmira_lists)
  include("${osmira_list}")
  list(APPEND osmira_elsewhere ${osmira_suites})
endforeach()

# The entry passes when every test of its suite passed or skipped, and fails when one
# failed. Where every test skipped (nothing passed, and the list of skipped tests ends
# the output: a failure, a leak report or a crash would follow it), it shows as skipped.
set(osmira_all_skipped
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

include("${osmira_suite_list}")
foreach(osmira_suite IN LISTS osmira_suites)
  set(osmira_name "${osmira_suite}")
  list(FIND osmira_elsewhere "${osmira_suite}" osmira_found)
  if(NOT osmira_found EQUAL -1)
    set(osmira_name "${osmira_qualifier}:${osmira_suite}")
  endif()
  # A suite's name holds no dot and its tests' names none either, so "Suite.*" selects
  # exactly its tests: not those of "Prefix/Suite" nor of "Suite/0".
  add_test("${osmira_name}" "${osmira_binary}" "--gtest_filter=${osmira_suite}.*-${osmira_exclude}")
  set_tests_properties("${osmira_name}" PROPERTIES
    SKIP_REGULAR_EXPRESSION "${osmira_all_skipped}" ${osmira_properties})
endforeach()
